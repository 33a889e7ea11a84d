#!/bin/sh
# Every plug-in must export mexFunction and nothing else: a Linux .mexa64 by
# its dynamic symbols, a Windows .mexw64 by its DLL export table.
status=0
for plugin in "$@"; do
    if [ ! -f "$plugin" ]; then
        echo "$plugin is missing"
        status=1
        continue
    fi
    case "$plugin" in
    *.mexw64)
        symbols=$(x86_64-w64-mingw32-objdump -p "$plugin" |
            sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR > 1 && NF { print $NF }' |
            sort -u | tr '\n' ' ') ;;
    *)
        symbols=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort -u | tr '\n' ' ') ;;
    esac
    if [ "$symbols" != "mexFunction " ]; then
        echo "$plugin exports: $symbols"
        status=1
    fi
done
exit $status
