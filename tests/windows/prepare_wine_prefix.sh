#!/bin/sh
# Creates the wine prefix the Windows tests run in (about 10 s, once), and the
# folder wine is given as its temporary folder; a prefix made before is kept.
set -e
wine=${1:?usage: prepare_wine_prefix.sh WINE PREFIX TEMP}
export WINEPREFIX="${2:?usage: prepare_wine_prefix.sh WINE PREFIX TEMP}"
export TMPDIR="${3:?usage: prepare_wine_prefix.sh WINE PREFIX TEMP}"
export WINEDEBUG=-all
mkdir -p -- "$TMPDIR"
[ -f "$WINEPREFIX/system.reg" ] && exit 0
"$wine" wineboot --init
