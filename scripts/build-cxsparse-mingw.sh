#!/bin/sh
# Builds CSparse (the CXSparse library's int routines, the ones the blocks
# call) as a static library for 64-bit Windows, from Debian's own source
# package of SuiteSparse: the release of the machine's libsuitesparse-dev, so
# both builds solve with the same code.
#
#   build-cxsparse-mingw.sh DEST
#
# leaves DEST/include/suitesparse/{cs.h,SuiteSparse_config.h} and
# DEST/lib/libcxsparse.a.  The source is fetched with apt-get through a
# source list of its own under DEST (the machine's deb lines as deb-src), so
# the machine's apt configuration is left as it is.  Nothing is done when the
# library is already there.
set -e
dest=${1:?usage: build-cxsparse-mingw.sh DEST}
cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar
[ -f "$dest/lib/libcxsparse.a" ] && exit 0

version=$(dpkg-query -W -f '${source:Version}' libsuitesparse-dev)
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
apt_dir=$dest/apt
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/source"

# The machine's package sources, as source-package lines.
: > "$apt_dir/sources.list"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >> "$apt_dir/sources.list"
done
for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] && sed 's/^Types:.*/Types: deb-src/' "$list" > "$apt_dir/sources.list.d/$(basename "$list")"
done

apt_options="-o Dir::Etc::SourceList=$apt_dir/sources.list -o Dir::Etc::SourceParts=$apt_dir/sources.list.d
 -o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir/cache -o Debug::NoLocking=1"
echo "fetching the SuiteSparse $version source package for the Windows build of CSparse"
# shellcheck disable=SC2086
apt-get -q $apt_options update > "$apt_dir/update.log" 2>&1 || {
    cat "$apt_dir/update.log" >&2
    exit 1
}
# shellcheck disable=SC2086
(cd "$apt_dir/source" && apt-get -q $apt_options source --download-only "suitesparse=$version") \
    > "$apt_dir/source.log" 2>&1 || {
    cat "$apt_dir/source.log" >&2
    exit 1
}

# Only CXSparse and the configuration header it includes are needed.
original=$(ls "$apt_dir"/source/suitesparse_*.orig.tar.*)
work=$dest/source
rm -rf "$work"
mkdir -p "$work"
tar -xf "$original" -C "$work" --strip-components=1 --wildcards \
    '*/CXSparse/Source/*.c' '*/CXSparse/Include/cs.h' '*/SuiteSparse_config/SuiteSparse_config.h'

# The int, real routines: every source but the complex-real conversion, built
# once without CS_LONG or CS_COMPLEX.
mkdir -p "$work/objects" "$dest/lib" "$dest/include/suitesparse"
for source in "$work"/CXSparse/Source/cs_*.c; do
    name=$(basename "$source" .c)
    [ "$name" = cs_convert ] && continue
    $cc -O2 -I"$work/CXSparse/Include" -I"$work/SuiteSparse_config" -c "$source" -o "$work/objects/$name.o"
done
rm -f "$dest/lib/libcxsparse.a.part"
$ar rcs "$dest/lib/libcxsparse.a.part" "$work"/objects/*.o
cp "$work/CXSparse/Include/cs.h" "$work/SuiteSparse_config/SuiteSparse_config.h" "$dest/include/suitesparse/"
mv "$dest/lib/libcxsparse.a.part" "$dest/lib/libcxsparse.a"
