#!/bin/sh
# Installs what a fresh Debian machine lacks to build and test the blocks:
# a compiler, CMake, CSparse (libsuitesparse-dev) and GoogleTest.  As root it
# runs apt-get; otherwise it prints the one line to run.
set -e
missing=""
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v make >/dev/null 2>&1 || missing="$missing make"
[ -f /usr/include/suitesparse/cs.h ] || missing="$missing libsuitesparse-dev"
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = "0" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q $missing
else
    echo "missing packages; run: sudo apt-get install -y$missing" >&2
    exit 1
fi
