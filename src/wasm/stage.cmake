# One file of the package or the page, staged from its source:
#   cmake -DSOURCE=<file> -DDESTINATION=<file> [-DPARTS=<file>,<file>...] [-DAS_MODULE=ON] -P stage.cmake
# Every staged file is readable by all and executable by none (the linker
# makes korvelin.wasm executable; the tarball would carry that mode).
#
# With PARTS, SOURCE is a CommonJS file whose require('./engine/NAME.cjs')
# calls name CommonJS parts, each of which may require the ones listed
# before it as require('./NAME.cjs'): the staged file holds them all, each
# part's code run once in a function of its own, in the order given, its
# module.exports kept for the requires that follow. So the package ships one
# engine file, and a browser needs no loader for its parts.
#
# With AS_MODULE, a CommonJS file becomes an ES module with the same code:
# its module.exports is the module's default export, so that browsers run
# the code that Node's require runs.
cmake_minimum_required(VERSION 3.25)

get_filename_component(name ${DESTINATION} NAME)
get_filename_component(dir ${DESTINATION} DIRECTORY)
get_filename_component(source_name ${SOURCE} NAME)
set(staging ${dir}/.staging-${name})
# Files are staged in parallel: whichever comes first makes the folder.
file(MAKE_DIRECTORY ${dir})

# A part's or the source's code, its requires of parts turned into lookups.
function(read_joined file out)
  file(READ ${file} code)
  string(REGEX REPLACE "require\\('\\./(engine/)?([a-z]+)\\.cjs'\\)" "korvelinParts['\\2']" code "${code}")
  set(${out} "${code}" PARENT_SCOPE)
endfunction()

if(PARTS)
  string(REPLACE "," ";" parts "${PARTS}")
  set(code "")
  string(APPEND code "// ${name}: ${source_name} and its parts, joined by the build; edit those.\n"
    "'use strict';\n\n/** @type {Record<string, any>} */\nconst korvelinParts = {};\n")
  foreach(part IN LISTS parts)
    get_filename_component(part_name ${part} NAME_WE)
    read_joined(${part} part_code)
    string(APPEND code "\n// ---- engine/${part_name}.cjs\nkorvelinParts['${part_name}'] = ((module) => {\n"
      "${part_code}\nreturn module.exports;\n})({ exports: {} });\n")
  endforeach()
  read_joined(${SOURCE} main_code)
  string(APPEND code "\n// ---- ${source_name}\n${main_code}")
else()
  file(READ ${SOURCE} code)
endif()

if(AS_MODULE)
  file(WRITE ${staging} "// ${name}: ${source_name} as an ES module, made by the build; edit ${source_name}.\n"
    "const module = { exports: {} };\n\n${code}\nexport default module.exports;\n")
elseif(PARTS)
  file(WRITE ${staging} "${code}")
else()
  file(COPY_FILE ${SOURCE} ${staging})
endif()
file(CHMOD ${staging} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(RENAME ${staging} ${DESTINATION})
