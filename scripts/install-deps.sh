#!/bin/sh
# Installs what a fresh Debian machine lacks to build and test the blocks:
# a compiler, CMake, CSparse (libsuitesparse-dev) and GoogleTest; with the
# argument "windows" also what the Windows build and its tests need: the
# MinGW-w64 cross compiler (posix threads), wine, and apt's and xz's tools to
# fetch and unpack SuiteSparse's source package.  As root it runs apt-get;
# otherwise it prints the one line to run.
set -e
missing=""
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v make >/dev/null 2>&1 || missing="$missing make"
[ -f /usr/include/suitesparse/cs.h ] || missing="$missing libsuitesparse-dev"
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
if [ "$1" = windows ]; then
    command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing="$missing g++-mingw-w64-x86-64-posix"
    command -v x86_64-w64-mingw32-gcc-posix >/dev/null 2>&1 || missing="$missing gcc-mingw-w64-x86-64-posix"
    command -v x86_64-w64-mingw32-objdump >/dev/null 2>&1 || missing="$missing binutils-mingw-w64-x86-64"
    command -v wine >/dev/null 2>&1 && [ -x /usr/lib/wine/wine64 ] || missing="$missing wine wine64"
    command -v xz >/dev/null 2>&1 || missing="$missing xz-utils"
    command -v apt-get >/dev/null 2>&1 || missing="$missing apt"
fi
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = "0" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q $missing
else
    echo "missing packages; run: sudo apt-get install -y$missing" >&2
    exit 1
fi
