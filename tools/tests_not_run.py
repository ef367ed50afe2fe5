#!/usr/bin/env python3
"""Lists the tests that test reports say did not run, one name a line.

    tools/tests_not_run.py REPORT...

Each REPORT is an XML file as a runner writes it about its own run: ctest's
JUnit file (--output-junit), a GoogleTest program's (--gtest_output=xml:),
or node's test runner's (--test-reporter=junit). A test did not run when
its runner marked it skipped, disabled, not run or todo. A report that is
missing, unreadable or names no test at all is an error (status 2): a check
that reads it would otherwise pass on nothing.

The names are the ones each runner filters by: ctest's test name without
the parameter gtest_discover_tests appends, Suite.Test for GoogleTest, and
for node the enclosing suites and the test joined by " > ".
"""
import re
import sys
import xml.etree.ElementTree as ET

NOT_RUN = {"notrun", "disabled", "skipped", "suppressed"}
# gtest_discover_tests names a parameterised test "Suite.Test/0  # GetParam() = 1".
CTEST_PARAMETER = re.compile(r"\s+# (GetParam\(\)|TypeParam) = .*$", re.S)


def not_run(case):
    if case.find("skipped") is not None:
        return True
    return case.get("status") in NOT_RUN or case.get("result") in NOT_RUN


def cases(element, suites):
    """Each test case below element, with the names of node's suites around it."""
    for child in element:
        if child.tag == "testcase":
            yield child, suites
        elif child.tag == "testsuite":
            yield from cases(child, suites + [child.get("name", "")])


def name_of(kind, case, suites):
    name = case.get("name", "")
    if kind == "ctest":
        return CTEST_PARAMETER.sub("", name)
    if kind == "gtest":
        return f"{case.get('classname', '')}.{name}"
    return " > ".join(suites + [name])


def read(report):
    """The number of tests in report, and the names of those that did not run."""
    root = ET.parse(report).getroot()
    # ctest writes one suite; GoogleTest a suite per test suite, each test
    # with its result; node nests suites as its tests nest.
    if root.tag == "testsuite":
        kind = "ctest"
    elif root.find(".//testcase[@result]") is not None:
        kind = "gtest"
    else:
        kind = "node"
    found = list(cases(root, []))
    return len(found), {name_of(kind, case, suites) for case, suites in found if not_run(case)}


def main(reports):
    if not reports:
        print("usage: tools/tests_not_run.py REPORT...", file=sys.stderr)
        return 2
    skipped = set()
    for report in reports:
        try:
            count, names = read(report)
        except (OSError, ET.ParseError) as error:
            print(f"tests_not_run: {report}: {error}", file=sys.stderr)
            return 2
        if count == 0:
            print(f"tests_not_run: {report} names no test", file=sys.stderr)
            return 2
        skipped |= names
    for name in sorted(skipped):
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
