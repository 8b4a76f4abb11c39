#!/usr/bin/env bash
# Cross-builds the third-party libraries from Debian's source packages into DEPS/install,
# once; a stamp per library makes reruns free. Nothing third-party is kept in the repository.
set -euo pipefail
DEPS="$1"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
TOOLCHAIN="$HERE/../../cmake/mingw-i686.cmake"
SRC="$DEPS/src"
PREFIX="$DEPS/install"
CXX=i686-w64-mingw32-g++-posix
AR=i686-w64-mingw32-ar
mkdir -p "$SRC" "$PREFIX/include" "$PREFIX/lib"
JOBS=$(nproc)

fetch() { # package -> prints the unpacked source folder
    local pkg="$1"
    local dir
    dir=$(find "$SRC" -maxdepth 1 -mindepth 1 -type d -name "$2" | head -n1)
    if [ -z "$dir" ]; then
        (cd "$SRC" && apt-get source -qq "$pkg" >&2)
        dir=$(find "$SRC" -maxdepth 1 -mindepth 1 -type d -name "$2" | head -n1)
    fi
    [ -n "$dir" ] || { echo "source of $pkg not found" >&2; exit 1; }
    echo "$dir"
}

# TinyXML builds its tree by recursion, one level per nested element, so a hostile file nested a
# few thousand levels deep overflows the stack. The parser is built with a bound on that recursion
# (TIXML_MAX_ELEMENT_DEPTH levels; deeper input is a parse error), so the limit is enforced by the
# same tokenizer that builds the tree and no pre-scan can disagree with it.
TINYXML_MAX_DEPTH=256
build_tinyxml() {
    [ -f "$PREFIX/.tinyxml-depth$TINYXML_MAX_DEPTH" ] && return 0
    local dir; dir=$(fetch tinyxml 'tinyxml-*')
    local out="$SRC/tinyxml-build"; mkdir -p "$out"
    local parser="$out/tinyxmlparser-bounded.cpp"
    awk '
        { print }
        /^const char\* TiXmlElement::Parse\( const char\* p, TiXmlParsingData\* data, TiXmlEncoding encoding \)$/ { armed = 1; next }
        armed && /^\{$/ {
            print "\tstruct DepthGuard { int& d; explicit DepthGuard( int& x ) : d( x ) { ++d; } ~DepthGuard() { --d; } };"
            print "\tstatic thread_local int depth = 0;"
            print "\tDepthGuard guard( depth );"
            print "\tif ( depth > TIXML_MAX_ELEMENT_DEPTH )"
            print "\t{"
            print "\t\tTiXmlDocument* deepDocument = GetDocument();"
            print "\t\tif ( deepDocument ) deepDocument->SetError( TIXML_ERROR_PARSING_ELEMENT, p, data, encoding );"
            print "\t\treturn 0;"
            print "\t}"
            armed = 0; patched = 1
        }
        END { if (!patched) exit 1 }
    ' "$dir/tinyxmlparser.cpp" >"$parser" || { echo "tinyxml: cannot bound the element depth"; exit 1; }
    local f
    for f in tinyxml tinystr tinyxmlerror; do
        $CXX -O2 -DTIXML_USE_STL -c "$dir/$f.cpp" -o "$out/$f.o"
    done
    $CXX -O2 -DTIXML_USE_STL -DTIXML_MAX_ELEMENT_DEPTH=$TINYXML_MAX_DEPTH -I"$dir" -c "$parser" -o "$out/tinyxmlparser.o"
    rm -f "$PREFIX/lib/libtinyxml.a"
    $AR rcs "$PREFIX/lib/libtinyxml.a" "$out"/tinyxml.o "$out"/tinystr.o "$out"/tinyxmlerror.o "$out"/tinyxmlparser.o
    cp "$dir/tinyxml.h" "$dir/tinystr.h" "$PREFIX/include/"
    rm -f "$PREFIX"/.tinyxml*
    touch "$PREFIX/.tinyxml-depth$TINYXML_MAX_DEPTH"
}

build_xerces() {
    [ -f "$PREFIX/.xerces" ] && return 0
    local dir; dir=$(fetch xerces-c 'xerces-c-*')
    mkdir -p "$dir/doc/html" "$SRC/xerces-build/doc/html"
    cmake -S "$dir" -B "$SRC/xerces-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
        -Dtranscoder=windows -Dnetwork=OFF -Dmessage-loader=inmemory -Dxmlch-type=wchar_t \
        -Dthreads=ON
    cmake --build "$SRC/xerces-build" --target xerces-c -j "$JOBS"
    cmake --install "$SRC/xerces-build/src" --component development
    cmake --install "$SRC/xerces-build/src" --component runtime
    touch "$PREFIX/.xerces"
}

build_unrar() {
    [ -f "$PREFIX/.unrar" ] && return 0
    local dir; dir=$(fetch unrar-nonfree 'unrar-nonfree-*')
    local out="$SRC/unrar-build"; mkdir -p "$out/shim"
    # The sources name two SDK headers with mixed case; MinGW ships them lower-case.
    printf '#include <powrprof.h>\n' >"$out/shim/PowrProf.h"
    printf '#include <wbemidl.h>\n' >"$out/shim/Wbemidl.h"
    # MinGW has no comsupp library: the two converters the sources use.
    cat >"$out/comsupp_shim.cpp" <<'CPP'
#include <windows.h>
#include <oleauto.h>
namespace _com_util {
char *__stdcall ConvertBSTRToString(BSTR s) {
    if (!s) return nullptr;
    int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
    char *r = new char[n > 0 ? n : 1];
    r[0] = 0;
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, s, -1, r, n, nullptr, nullptr);
    return r;
}
BSTR __stdcall ConvertStringToBSTR(const char *s) {
    if (!s) return nullptr;
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    BSTR b = SysAllocStringLen(nullptr, n > 0 ? n - 1 : 0);
    if (b && n > 0) MultiByteToWideChar(CP_ACP, 0, s, -1, b, n);
    return b;
}
}
CPP
    local objs
    objs=$(sed -n '/^LIB_OBJ=/,/^$/p;/^OBJECTS=/,/^$/p' "$dir/makefile" | tr -d '\\' | sed 's/^[A-Z_]*=//' | tr ' \t' '\n\n' | grep '\.o$' | sort -u)
    local srcs="rs.cpp isnt.cpp"
    local o
    for o in $objs; do srcs="$srcs ${o%.o}.cpp"; done
    srcs=$(echo $srcs | tr ' ' '\n' | sort -u)
    local s
    for s in $srcs; do
        [ -f "$dir/$s" ] || continue
        $CXX -O2 -std=c++14 -DRARDLL -DUNRAR -DSILENT -D_WIN_ALL -I"$out/shim" -w -c "$dir/$s" -o "$out/${s%.cpp}.o"
    done
    $CXX -O2 -c "$out/comsupp_shim.cpp" -o "$out/comsupp_shim.o"
    rm -f "$PREFIX/lib/libunrar.a"
    $AR rcs "$PREFIX/lib/libunrar.a" "$out"/*.o
    mkdir -p "$PREFIX/include/unrar"
    cp "$dir/dll.hpp" "$PREFIX/include/unrar/"
    touch "$PREFIX/.unrar"
}

build_gtest() {
    [ -f "$PREFIX/.gtest" ] && return 0
    local src=/usr/src/googletest
    [ -d "$src" ] || { echo "googletest sources missing (package googletest)" >&2; exit 1; }
    cmake -S "$src" -B "$SRC/gtest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
        -Dgtest_force_shared_crt=OFF -DBUILD_GMOCK=ON
    cmake --build "$SRC/gtest-build" -j "$JOBS"
    cmake --install "$SRC/gtest-build"
    touch "$PREFIX/.gtest"
}

echo "== tinyxml"; build_tinyxml
echo "== xerces-c"; build_xerces
echo "== gtest"; build_gtest
echo "== unrar"; build_unrar
echo "deps ready"
