#!/bin/sh
# The framework's layers, as its README draws them: qt/ takes nothing from the framework's top
# or from the chooser, and the program in ui/ sees only the top.
root=${1:?usage: layers_test.sh SOURCE_DIR}
status=0
refuse() {
    # $1: the folder; $2: the includes it must not hold, as a grep pattern.
    found=$(grep -rnE "^#include \"($2)" "$root/$1") || return 0
    echo "$1 includes what it must not:"
    echo "$found"
    status=1
}
refuse framework/qt 'framework/[a-z_]+\.h|framework/chooser/'
refuse ui 'framework/(qt|chooser)/'
exit $status
