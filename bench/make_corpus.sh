#!/usr/bin/env bash
# Assemble the benchmark corpus in bench/corpus/ from files that Debian
# packages ship and from this machine's own logs.  Nothing in it is ours.
#
#   bench/make_corpus.sh            build (or rebuild) bench/corpus/
#   CORPUS=/some/dir bench/make_corpus.sh
#
# Packages are fetched with `apt-get download` and unpacked with
# `dpkg-deb -x`; nothing gets installed.  The .deb files are cached in
# corpus/_downloads/, so a second run needs no network and produces the same
# files (except the log class, which reads this machine's /var/log).
#
# Every corpus file gets a plain 8.3 lower-case name, so the packer can derive
# its output name without surprises, and a row in corpus/MANIFEST.tsv saying
# where it came from.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
CORPUS=${CORPUS:-$HERE/corpus}
DL=$CORPUS/_downloads
CLASSES=(prose c-source executable shared-lib data log compressed 8bit-small)
# Package names and paths below are those of Debian 12 (bookworm).

mkdir -p "$DL"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/corpus-work.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
ROWS=$WORK/rows.tsv
: >"$ROWS"

log() { printf '%s\n' "$*" >&2; }
die() { log "make_corpus: $*"; exit 1; }

for tool in apt-get dpkg-deb tar xz gzip bzip2 sha256sum; do
    command -v "$tool" >/dev/null || die "needs $tool"
done

APT_UPDATED=0

# deb_path PKG: print the cached .deb of PKG, downloading it first if needed.
deb_path() {
    local pkg=$1 f
    for f in "$DL/${pkg}"_*.deb; do
        [[ -f $f ]] || continue
        if dpkg-deb --info "$f" >/dev/null 2>&1; then
            printf '%s\n' "$f"
            return
        fi
        rm -f "$f"     # left truncated by an interrupted run
    done
    local tmp=$WORK/dl-$pkg
    mkdir -p "$tmp"
    log "downloading $pkg"
    if ! (cd "$tmp" && apt-get -q -o APT::Sandbox::User=root download "$pkg" >&2); then
        if [[ $APT_UPDATED == 0 ]]; then
            log "apt-get download failed; refreshing the package lists once"
            apt-get -q update >&2
            APT_UPDATED=1
        fi
        (cd "$tmp" && apt-get -q -o APT::Sandbox::User=root download "$pkg" >&2) \
            || die "cannot download $pkg"
    fi
    for f in "$tmp/${pkg}"_*.deb; do
        [[ -f $f ]] || die "apt-get download $pkg left no .deb"
        mv "$f" "$DL/"
        printf '%s\n' "$DL/$(basename "$f")"
        return
    done
}

# pkgver PKG: "PKG VERSION" of the cached package.
pkgver() {
    local deb
    deb=$(deb_path "$1")
    printf '%s %s' "$1" "$(dpkg-deb -f "$deb" Version)"
}

# unpack PKG [TAR-PATTERN...]: unpack the package (or only the members
# matching the patterns) below $WORK/pkg/PKG and print that directory.
unpack() {
    local pkg=$1; shift
    local dir=$WORK/pkg/$pkg deb
    if [[ ! -d $dir ]]; then
        deb=$(deb_path "$pkg")
        mkdir -p "$dir"
        if (($#)); then
            dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$dir" --wildcards "$@"
        else
            dpkg-deb -x "$deb" "$dir"
        fi
    fi
    printf '%s\n' "$dir"
}

# row CLASS NAME SOURCE: record where a corpus file came from.
row() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$ROWS"; }

# from_pkg CLASS NAME PKG PATH [gunzip]: copy one file out of a package.
from_pkg() {
    local class=$1 name=$2 pkg=$3 path=$4 mode=${5:-copy} dir src
    dir=$(unpack "$pkg")
    src=$dir$path
    [[ -f $src ]] || die "$pkg has no $path"
    case $mode in
        copy)   cp "$src" "$CORPUS/$class/$name" ;;
        gunzip) gzip -dc "$src" >"$CORPUS/$class/$name" ;;
        *)      die "bad mode $mode" ;;
    esac
    local how=""
    [[ $mode == gunzip ]] && how=" (gunzipped)"
    row "$class" "$name" "$(pkgver "$pkg"):$path$how"
}

# cat_files CLASS NAME SOURCE FILE...: concatenate FILEs in the given order.
cat_files() {
    local class=$1 name=$2 source=$3; shift 3
    (($#)) || die "nothing to concatenate for $class/$name"
    cat -- "$@" >"$CORPUS/$class/$name"
    row "$class" "$name" "$source"
}

# sorted_find DIR FIND-ARGS...: NUL-free sorted list of files, one per line.
sorted_find() { local d=$1; shift; find "$d" "$@" -type f | LC_ALL=C sort; }

# Start every class afresh so that a re-run gives the same tree.
for c in "${CLASSES[@]}"; do
    rm -rf "${CORPUS:?}/$c"
    mkdir -p "$CORPUS/$c"
done

############################################################ prose
log "== prose"
from_pkg prose jargon.txt   jargon-text /usr/share/doc/jargon-text/jargon.txt.gz gunzip
from_pkg prose debref.txt   debian-reference-en /usr/share/debian-reference/debian-reference.en.txt.gz gunzip
from_pkg prose gnustds.txt  gnu-standards /usr/share/doc/gnu-standards/standards.text.gz gunzip
from_pkg prose gnumaint.txt gnu-standards /usr/share/doc/gnu-standards/maintain.text.gz gunzip
from_pkg prose fortcomp.txt fortunes /usr/share/games/fortunes/computers
from_pkg prose fortsong.txt fortunes /usr/share/games/fortunes/songs-poems
from_pkg prose fortpepl.txt fortunes /usr/share/games/fortunes/people

kdoc=/usr/share/doc/linux-doc-6.1/html/_sources
kdir=$(unpack linux-doc-6.1 ".$kdoc/admin-guide/*" ".$kdoc/process/*")
mapfile -t files < <(sorted_find "$kdir$kdoc/admin-guide" -name '*.rst.txt')
cat_files prose kadmin.txt "$(pkgver linux-doc-6.1):$kdoc/admin-guide/**/*.rst.txt (${#files[@]} files, concatenated in name order)" "${files[@]}"
mapfile -t files < <(sorted_find "$kdir$kdoc/process" -name '*.rst.txt')
cat_files prose kprocess.txt "$(pkgver linux-doc-6.1):$kdoc/process/**/*.rst.txt (${#files[@]} files, concatenated in name order)" "${files[@]}"

ddir=$(unpack developers-reference)
mapfile -t files < <(sorted_find "$ddir/usr/share/developers-reference/_sources" -name '*.rst.txt')
cat_files prose devref.txt "$(pkgver developers-reference):/usr/share/developers-reference/_sources/*.rst.txt (${#files[@]} files, concatenated in name order)" "${files[@]}"

############################################################ c-source
log "== c-source"
bdir=$(unpack binutils-source)
tarball=$(find "$bdir/usr/src/binutils" -maxdepth 1 -name 'binutils-*.tar.xz' | head -n1)
[[ -n $tarball ]] || die "binutils-source has no binutils-*.tar.xz"
top=$(basename "$tarball" .tar.xz)
members=(binutils/readelf.c binutils/dwarf.c bfd/elflink.c gas/config/tc-i386.c
         opcodes/arm-dis.c ld/ldlang.c gold/arm.cc gold/powerpc.cc)
names=(readelf.c dwarf.c elflink.c tci386.c armdis.c ldlang.c goldarm.cc goldppc.cc)
mkdir -p "$WORK/binutils"
tar -xJf "$tarball" -C "$WORK/binutils" "${members[@]/#/$top/}"
for i in "${!members[@]}"; do
    cp "$WORK/binutils/$top/${members[$i]}" "$CORPUS/c-source/${names[$i]}"
    row c-source "${names[$i]}" "$(pkgver binutils-source):/usr/src/binutils/$top.tar.xz:$top/${members[$i]}"
done

sdir=$(unpack libstdc++-12-dev)
tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner \
    -C "$sdir/usr/include/c++" -cf "$CORPUS/c-source/cxxhdrs.tar" 12
row c-source cxxhdrs.tar "$(pkgver libstdc++-12-dev):/usr/include/c++/12 (tar of the whole tree, names sorted, mtime 0)"

############################################################ executable
log "== executable"
from_pkg executable cmake cmake /usr/bin/cmake

############################################################ shared-lib
log "== shared-lib"
from_pkg shared-lib crypto3.so libssl3 /usr/lib/x86_64-linux-gnu/libcrypto.so.3
from_pkg shared-lib ssl3.so    libssl3 /usr/lib/x86_64-linux-gnu/libssl.so.3
from_pkg shared-lib stdcxx6.so libstdc++6 /usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30

############################################################ data
log "== data"
from_pkg data oui.csv      ieee-data /usr/share/ieee-data/oui.csv
from_pkg data randhie.csv  python3-statsmodels /usr/lib/python3/dist-packages/statsmodels/datasets/randhie/randhie.csv
from_pkg data unidata.txt  unicode-data /usr/share/unicode/UnicodeData.txt
from_pkg data iso6393.jsn  iso-codes /usr/share/iso-codes/json/iso_639-3.json
from_pkg data iso31662.jsn iso-codes /usr/share/iso-codes/json/iso_3166-2.json
from_pkg data iso6393.xml  iso-codes /usr/share/xml/iso-codes/iso_639-3.xml
from_pkg data mimetype.xml shared-mime-info /usr/share/mime/packages/freedesktop.org.xml

############################################################ log
log "== log"
# This machine's own logs, whatever is there and readable.
logs=()
where=()
for f in /var/log/dpkg.log /var/log/alternatives.log /var/log/apt/history.log \
         /var/log/apt/term.log /var/log/fontconfig.log /var/log/postgresql/*.log; do
    if [[ -f $f && -r $f && -s $f ]]; then
        logs+=("$f")
        where+=("$f")
    fi
done
if [[ -r /var/log/apt/eipp.log.xz ]] && xz -dc /var/log/apt/eipp.log.xz >"$WORK/eipp.log"; then
    logs+=("$WORK/eipp.log")
    where+=("/var/log/apt/eipp.log.xz (unxz)")
fi
((${#logs[@]})) || die "no readable logs under /var/log"
cat_files log varlog.log "this machine: ${where[*]} (concatenated in this order)" "${logs[@]}"

# Sample logs that fail2ban's test suite ships: real daemon output of many kinds.
fdir=$(unpack fail2ban)
mapfile -t files < <(sorted_find "$fdir/usr/lib/python3/dist-packages/fail2ban/tests/files/logs")
cat_files log f2blogs.log "$(pkgver fail2ban):/usr/lib/python3/dist-packages/fail2ban/tests/files/logs/* (${#files[@]} files, concatenated in name order)" "${files[@]}"

# apt's own resolver trace for a few big installs, simulated (-s): changes nothing.
aptlog=$CORPUS/log/aptdebug.log
: >"$aptlog"
for target in texlive-full kde-full gnome task-xfce-desktop; do
    apt-get -s -o Debug::pkgProblemResolver=1 -o Debug::pkgDepCache::AutoInstall=1 \
        -o Debug::pkgDepCache::Marker=1 install "$target" >>"$aptlog" 2>&1 || true
done
[[ -s $aptlog ]] || die "apt-get -s produced no trace"
row log aptdebug.log "$(apt-get --version | head -n1): apt-get -s -o Debug::pkgProblemResolver=1 -o Debug::pkgDepCache::AutoInstall=1 -o Debug::pkgDepCache::Marker=1 install {texlive-full,kde-full,gnome,task-xfce-desktop} (stdout+stderr, on this machine)"

############################################################ compressed
log "== compressed"
from_pkg compressed unihan1.bz2  unicode-data /usr/share/unicode/Unihan_IRGSources.txt.bz2
from_pkg compressed unihan2.bz2  unicode-data /usr/share/unicode/Unihan_DictionaryIndices.txt.bz2
from_pkg compressed stdspdf.gz   gnu-standards /usr/share/doc/gnu-standards/standards.pdf.gz
from_pkg compressed maintpdf.gz  gnu-standards /usr/share/doc/gnu-standards/maintain.pdf.gz
from_pkg compressed cryptocl.gz  libssl3 /usr/share/doc/libssl3/changelog.gz
from_pkg compressed glow.png     desktop-base /usr/share/plymouth/themes/emerald/glow.png
from_pkg compressed emerald.png  desktop-base "/usr/share/plymouth/themes/emerald/logo+emerald.png"
from_pkg compressed grub169.png  desktop-base /usr/share/desktop-base/softwaves-theme/grub/grub-16x9.png

############################################################ 8bit-small
log "== 8bit-small"
# ROM images of a free MSX (Z80) BIOS.
for pair in msx1.rom:cbios_main_msx1.rom msx2.rom:cbios_main_msx2.rom \
            msx2p.rom:cbios_main_msx2+.rom msx2jp.rom:cbios_main_msx2_jp.rom \
            msxsub.rom:cbios_sub.rom msxdisk.rom:cbios_disk.rom \
            msxmusic.rom:cbios_music.rom msxbasic.rom:cbios_basic.rom \
            msxlogo.rom:cbios_logo_msx2.rom; do
    from_pkg 8bit-small "${pair%%:*}" cbios "/usr/share/cbios/${pair#*:}"
done
# Assembly sources for 6502, 65C02, 6800/6801, Z80 and 8085.
ex=/usr/share/doc/crasm/examples
from_pkg 8bit-small mchess.txt  crasm $ex/Microchess6502.txt.gz gunzip
from_pkg 8bit-small uchess2.asm crasm $ex/uchess2.65C02.gz gunzip
from_pkg 8bit-small modem.asm   crasm $ex/modem.6801.gz gunzip
from_pkg 8bit-small forth.asm   crasm $ex/forth.6801.gz gunzip
from_pkg 8bit-small opcode.z80  crasm $ex/opcode.z80.gz gunzip
from_pkg 8bit-small math16.asm  crasm $ex/math16.6502
ex=/usr/share/doc/acme/examples
from_pkg 8bit-small ddrv.a      acme $ex/ddrv.a
from_pkg 8bit-small mecore.a    acme $ex/me/core.a
from_pkg 8bit-small meout.a     acme $ex/me/out.a
from_pkg 8bit-small mefile.a    acme $ex/me/file.a
from_pkg 8bit-small macedit.a   acme $ex/macedit.a
from_pkg 8bit-small dabble.a    acme $ex/c64doubledabble.a
from_pkg 8bit-small trigono.a   acme $ex/trigono.a
ex=/usr/share/doc/xa65/examples
from_pkg 8bit-small packeng.a65 xa65 $ex/pack_eng.a65
from_pkg 8bit-small c64def.def  xa65 $ex/c64def.def
from_pkg 8bit-small a.o65       xa65 $ex/a.o65
ex=/usr/share/doc/gnusim8085/examples
from_pkg 8bit-small nqueens.asm gnusim8085 $ex/nqueens.asm
from_pkg 8bit-small sorting.asm gnusim8085 $ex/sorting.asm
from_pkg 8bit-small msxbios.asm z80asm /usr/share/z80asm/headers/msx-bios.asm
from_pkg 8bit-small msx2sub.asm z80asm /usr/share/z80asm/headers/msx2-subrom.asm
from_pkg 8bit-small seek.asm    z80asm /usr/share/doc/z80asm/examples/seek.asm
from_pkg 8bit-small macro.asm   z80asm /usr/share/doc/z80asm/examples/macro.asm
from_pkg 8bit-small atari.inc   cc65 /usr/share/cc65/asminc/atari.inc
from_pkg 8bit-small c64.inc     cc65 /usr/share/cc65/asminc/c64.inc
from_pkg 8bit-small cbmkern.inc cc65 /usr/share/cc65/asminc/cbm_kernal.inc
from_pkg 8bit-small opcodes.inc cc65 /usr/share/cc65/asminc/opcodes.inc
from_pkg 8bit-small sieve.c     cc65 /usr/share/cc65/samples/sieve.c
# Screen dump, font and symbol table of Z80 machines.
from_pkg 8bit-small keyboard.scr fuse-emulator-common /usr/share/fuse/keyboard.scr
from_pkg 8bit-small fuse.fnt     fuse-emulator-common /usr/share/fuse/fuse.font
from_pkg 8bit-small ti83p.sym    tilem-data /usr/share/tilem2/symbols/ti83p.sym
# Short documents.
from_pkg 8bit-small diskdefs     cpmtools /etc/cpmtools/diskdefs
from_pkg 8bit-small cpmtools.txt cpmtools /usr/share/doc/cpmtools/README
from_pkg 8bit-small cbios.txt    cbios /usr/share/doc/cbios/cbios.txt.gz gunzip
from_pkg 8bit-small altair.txt   simh /usr/share/doc/simh/altair.txt.gz gunzip
from_pkg 8bit-small haltgde.txt  simh /usr/share/doc/simh/haltguide.txt.gz gunzip
from_pkg 8bit-small quickref.txt acme /usr/share/doc/acme/QuickRef.txt.gz gunzip
from_pkg 8bit-small o65fmt.txt   xa65 /usr/share/doc/xa65/fileformat.txt.gz gunzip
from_pkg 8bit-small asmguide.txt gnusim8085 /usr/share/doc/gnusim8085/asm-guide.txt
from_pkg 8bit-small crasm.htm    crasm /usr/share/doc/crasm/crasm.html

############################################################ manifest
# Drop anything the packer would refuse or that has an awkward name, then
# write the manifest.
log "== checking names and contents"
manifest=$CORPUS/MANIFEST.tsv
printf 'class\tfile\tsize\tsource\n' >"$manifest.tmp"
dropped=0
total=0
while IFS=$'\t' read -r class name source; do
    f=$CORPUS/$class/$name
    why=""
    if [[ ! $name =~ ^[a-z0-9_-]{1,8}(\.[a-z0-9]{1,3})?$ ]]; then
        why="name is not a plain 8.3 name"
    elif [[ ${name,,} == *.yyy ]]; then
        why="extension .yyy is refused by the packer"
    elif [[ ! -s $f ]]; then
        why="empty"
    else
        magic=$(head -c 2 "$f" | od -An -tx1 | tr -d ' \n')
        case $magic in 76fd|76fe|76ff) why="starts with 0x${magic:0:2} 0x${magic:2:2} (looks packed already)";; esac
    fi
    if [[ -n $why ]]; then
        log "skipped $class/$name: $why"
        rm -f "$f"
        dropped=$((dropped + 1))
        continue
    fi
    size=$(stat -c %s "$f")
    total=$((total + size))
    if [[ $class == 8bit-small ]] && ((size < 1024 || size > 65536)); then
        log "note: $class/$name is $size bytes, outside 1..64 KiB"
    fi
    printf '%s\t%s\t%s\t%s\n' "$class" "$name" "$size" "$source" >>"$manifest.tmp"
done <"$ROWS"
mv "$manifest.tmp" "$manifest"

log ""
log "corpus: $CORPUS"
for c in "${CLASSES[@]}"; do
    n=$(awk -F'\t' -v c="$c" 'NR > 1 && $1 == c' "$manifest" | wc -l)
    b=$(awk -F'\t' -v c="$c" 'NR > 1 && $1 == c {s += $3} END {print s + 0}' "$manifest")
    log "$(printf '  %-12s %3d files %12d bytes' "$c" "$n" "$b")"
done
log "$(printf '  %-12s %3d files %12d bytes (%d skipped)' total "$(($(wc -l <"$manifest") - 1))" "$total" "$dropped")"
