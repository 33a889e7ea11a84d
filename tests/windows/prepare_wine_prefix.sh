#!/bin/sh
# Creates the wine prefix the Windows tests run in (about 10 s, once); a
# prefix made before is kept.
set -e
wine=${1:?usage: prepare_wine_prefix.sh WINE PREFIX}
export WINEPREFIX=${2:?usage: prepare_wine_prefix.sh WINE PREFIX}
export WINEDEBUG=-all
[ -f "$WINEPREFIX/system.reg" ] && exit 0
"$wine" wineboot --init
