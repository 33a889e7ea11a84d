#!/bin/sh
# Every plug-in must export mexFunction and nothing else.
status=0
for plugin in "$@"; do
    symbols=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort -u | tr '\n' ' ')
    if [ "$symbols" != "mexFunction " ]; then
        echo "$plugin exports: $symbols"
        status=1
    fi
done
exit $status
