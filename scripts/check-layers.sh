#!/usr/bin/env bash
# Checks the one-way layers of src/: the libraries' DEPS in src/CMakeLists.txt form no cycle and
# name only folders that their files include, and every #include "folder/..." under src/<folder>/
# names its own folder or one its library depends on, directly or through others. Run by
# `make test`; prints each offending line and exits 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmakelists="$root/src/CMakeLists.txt"

declare -A folderOf libOf deps
# One qn_add_subsystem(...), qn_add_module(...) or qn_add_program(...) call per record: the call's
# text up to its closing parenthesis, comments dropped, on one line.
while read -r call; do
    lib=$(sed -E 's/^qn_add_[a-z]+\(([a-z_]+).*/\1/' <<<"$call")
    folder=$(sed -E 's/.* FOLDER ([a-z]+).*/\1/' <<<"$call")
    folderOf[$lib]=$folder
    libOf[$folder]=$lib
    deps[$lib]=$(grep -oE 'qn_[a-z]+' <<<"${call#*DEPS}" | grep -vx "$lib" | tr '\n' ' ' || true)
done < <(sed -e 's/#.*//' "$cmakelists" | tr '\n' ' ' | grep -oE 'qn_add_(subsystem|module|program)\([^)]*\)')

status=0
if grep -nE 'LINK_INTERFACE_MULTIPLICITY|target_link_libraries\(qn_[a-z]+ (PUBLIC|PRIVATE)' "$cmakelists"; then
    echo "src/CMakeLists.txt: libraries are linked only through their DEPS, one way"
    status=1
fi

# Reachable libraries by depth-first search; a library that reaches itself is a cycle.
declare -A reach
closure() {
    local start=$1 seen=" " lib stack
    stack=(${deps[$1]})
    while ((${#stack[@]})); do
        lib=${stack[-1]}
        unset 'stack[-1]'
        [[ $seen == *" $lib "* ]] && continue
        seen+="$lib "
        stack+=(${deps[$lib]:-})
    done
    reach[$start]=$seen
}
for lib in "${!deps[@]}"; do
    closure "$lib"
    if [[ ${reach[$lib]} == *" $lib "* ]]; then
        echo "src/CMakeLists.txt: $lib depends on itself through its DEPS (a cycle)"
        status=1
    fi
    for dep in ${deps[$lib]}; do
        if [[ -z ${folderOf[$dep]:-} ]]; then
            echo "src/CMakeLists.txt: $lib depends on $dep, which is no library of src/"
            status=1
        fi
    done
done

cd "$root/src"
# DEPS name what the folder includes: no library is linked that none of its files uses.
for lib in "${!deps[@]}"; do
    for dep in ${deps[$lib]}; do
        [[ -n ${folderOf[$dep]:-} ]] || continue
        if ! grep -rqE "^#include \"${folderOf[$dep]}/" -- "${folderOf[$lib]}"; then
            echo "src/CMakeLists.txt: $lib depends on $dep, but no file of ${folderOf[$lib]}/ includes ${folderOf[$dep]}/"
            status=1
        fi
    done
done

while IFS=: read -r file line text; do
    own=${file%%/*}
    # The folder the line includes from, without a process per line (there are thousands).
    target=${text#\#include \"}
    target=${target%%/*}
    [[ $target == "$own" ]] && continue
    lib=${libOf[$own]:-}
    if [[ -z $lib ]]; then
        echo "src/$file:$line: the folder $own is no library of src/CMakeLists.txt"
        status=1
        continue
    fi
    if [[ -z ${libOf[$target]:-} || ${reach[$lib]} != *" ${libOf[$target]} "* ]]; then
        echo "src/$file:$line: $text — $lib does not depend on ${libOf[$target]:-the folder $target}"
        status=1
    fi
done < <(grep -rnE '^#include "[a-z]+/' --include='*.h' --include='*.cpp' -- */)
exit $status
