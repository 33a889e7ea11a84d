#!/bin/sh
# Builds CSparse (the CXSparse library's int routines, the ones the blocks
# call) as a static library for 64-bit Windows, from Debian's own source
# package of SuiteSparse: the release of the machine's libsuitesparse-dev, so
# both builds solve with the same code.
#
#   build-cxsparse-mingw.sh BUILD_DIR
#
# leaves BUILD_DIR/cxsparse/include/suitesparse/{cs.h,SuiteSparse_config.h}
# and BUILD_DIR/cxsparse/lib/libcxsparse.a.  The source is fetched with
# apt-get through a source list of its own under BUILD_DIR/cxsparse (the
# machine's deb lines as deb-src), so the machine's apt configuration is left
# as it is.  Nothing is done when the library is already there.
#
# It deletes only inside a cxsparse folder it made: the folder it creates
# gets a marker file at once, and a cxsparse folder without that marker (or a
# link) is refused, whatever it holds.
set -e
me=build-cxsparse-mingw.sh
build_dir=${1:?usage: build-cxsparse-mingw.sh BUILD_DIR}
cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar

mkdir -p -- "$build_dir"
build_dir=$(cd -- "$build_dir" && pwd -P)
dest=$build_dir/cxsparse
marker=$dest/.made-by-$me
[ -f "$dest/lib/libcxsparse.a" ] && exit 0

if [ -L "$dest" ] || { [ -e "$dest" ] && [ ! -f "$marker" ]; }; then
    echo "$me: $dest was not made by this script; it is left as it is (remove it, or name another build folder)" >&2
    exit 1
fi
if [ ! -e "$dest" ]; then
    mkdir -- "$dest"
    : > "$marker"
fi

# Removes a folder of this script's own: one inside the folder it made.
remove_own() {
    case "$1" in
    "$dest"/?*) rm -rf -- "$1" ;;
    *)
        echo "$me: refusing to remove $1, which is not inside $dest" >&2
        exit 1
        ;;
    esac
}

version=$(dpkg-query -W -f '${source:Version}' libsuitesparse-dev)
apt_dir=$dest/apt
remove_own "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/source"

# The machine's package sources, as source-package lines.
: > "$apt_dir/sources.list"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    if [ -f "$list" ]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >> "$apt_dir/sources.list"
    fi
done
for list in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$list" ]; then
        sed 's/^Types:.*/Types: deb-src/' "$list" > "$apt_dir/sources.list.d/$(basename "$list")"
    fi
done

# apt-get with its lists, cache and sources under apt_dir.
apt_get() {
    apt-get -q -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" \
        -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1 "$@"
}

echo "fetching the SuiteSparse $version source package for the Windows build of CSparse"
apt_get update > "$apt_dir/update.log" 2>&1 || {
    cat "$apt_dir/update.log" >&2
    exit 1
}
(cd "$apt_dir/source" && apt_get source --download-only "suitesparse=$version") > "$apt_dir/source.log" 2>&1 || {
    cat "$apt_dir/source.log" >&2
    exit 1
}

# Only CXSparse and the configuration header it includes are needed.
set -- "$apt_dir"/source/suitesparse_*.orig.tar.*
original=$1
if [ ! -f "$original" ]; then
    echo "$me: apt-get fetched no SuiteSparse source archive into $apt_dir/source" >&2
    exit 1
fi
work=$dest/source
remove_own "$work"
mkdir -p "$work"
tar -xf "$original" -C "$work" --strip-components=1 --wildcards \
    '*/CXSparse/Source/*.c' '*/CXSparse/Include/cs.h' '*/SuiteSparse_config/SuiteSparse_config.h'

# The int, real routines: every source but the complex-real conversion, built
# once without CS_LONG or CS_COMPLEX.
mkdir -p "$work/objects" "$dest/lib" "$dest/include/suitesparse"
for source in "$work"/CXSparse/Source/cs_*.c; do
    name=$(basename "$source" .c)
    [ "$name" = cs_convert ] && continue
    "$cc" -O2 -I"$work/CXSparse/Include" -I"$work/SuiteSparse_config" -c "$source" -o "$work/objects/$name.o"
done
rm -f -- "$dest/lib/libcxsparse.a.part"
"$ar" rcs "$dest/lib/libcxsparse.a.part" "$work"/objects/*.o
cp -- "$work/CXSparse/Include/cs.h" "$work/SuiteSparse_config/SuiteSparse_config.h" "$dest/include/suitesparse/"
mv -- "$dest/lib/libcxsparse.a.part" "$dest/lib/libcxsparse.a"
