#!/usr/bin/env bash
# Checks the dynamic symbol table of libdepgraph.so: every defined symbol must
# belong to the public surface, and no internal name may leak.
#
#   check_exported_symbols.sh path/to/libdepgraph.so
#
# Allowed: members, typeinfo and vtables of the exported classes, the
# DependencyNode printout operator, weak instantiations of standard-library
# templates (emitted with default visibility because their arguments are
# public types) and the linker's own section symbols. Forbidden anywhere in a
# symbol, including inside template arguments: the manager's and the node's
# internals and everything in namespace depgraph.
#
# NM and CXXFILT may name the tools to use (default: nm, c++filt).
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 path/to/libdepgraph.so" >&2
    exit 2
fi
library=$1
nm_tool=${NM:-nm}
cxxfilt_tool=${CXXFILT:-c++filt}

exported_classes=(
    DependencyManager
    DependencyValidater
    UpdateStatus
    IChangeReporter
    IDependencyEventLogger
    IPruneUnreferencedNodes
    IUpdateListener
    IUpdateableNotFoundErrorHandler
    IUpdateableObjectSource
)
# c++filt spells std::ostream out in full.
exported_functions=(
    'operator<<(std::basic_ostream<char, std::char_traits<char> >&, DependencyNode const&)'
    'operator<<(std::ostream&, DependencyNode const&)'
)
linker_symbols=(_init _fini _edata _end __bss_start)
forbidden='ManagerCore|ManagerHandle|NullLogger|nullEventLogger|DependencyNode::|depgraph::|DependencyValidaterAccess|DependencyValidater::Impl|(typeinfo|typeinfo name|vtable) for DependencyNode$'

# Mangled names of things in namespace std (or the compiler's own
# namespaces), after any typeinfo/vtable/guard/thunk prefix; a leading Z is a
# static local of such a function.
std_mangled='^_Z(T[IVST]|GV|Th-?[0-9]+_|Tv-?[0-9]+_-?[0-9]+_)?Z?(N[rVK]*[RO]?)?(St|S[absiod]|9__gnu_cxx|10__cxxabiv1)'

mapfile -t mangled < <("$nm_tool" -D --defined-only "$library" | awk 'NF >= 3 { print $3 }')
if [[ ${#mangled[@]} -eq 0 ]]; then
    echo "no defined dynamic symbols in $library" >&2
    exit 1
fi
# One name out per name in; asked twice before giving up, since a demangler
# cut short (once seen on a loaded machine) gives fewer.
for attempt in 1 2; do
    mapfile -t demangled < <(printf '%s\n' "${mangled[@]}" | "$cxxfilt_tool")
    [[ ${#demangled[@]} -eq ${#mangled[@]} ]] && break
done
if [[ ${#demangled[@]} -ne ${#mangled[@]} ]]; then
    echo "$cxxfilt_tool gave ${#demangled[@]} names for ${#mangled[@]} symbols" >&2
    exit 1
fi

strip_prefix() {
    local name=$1
    local prefix
    for prefix in 'typeinfo name for ' 'typeinfo for ' 'construction vtable for ' 'vtable for ' \
                  'VTT for ' 'non-virtual thunk to ' 'virtual thunk to ' \
                  'covariant return thunk to ' 'guard variable for '; do
        if [[ $name == "$prefix"* ]]; then
            name=${name#"$prefix"}
            break
        fi
    done
    printf '%s' "$name"
}

# Type information for types built from the language's own types alone, such
# as "typeinfo for bool ()" (emitted for std::function's target_type()).
builtin_words=' bool char wchar_t char8_t char16_t char32_t short int long unsigned signed float double void const volatile '
is_builtin_typeinfo() {
    local name=$1 type word
    case $name in
        'typeinfo for '*) type=${name#'typeinfo for '} ;;
        'typeinfo name for '*) type=${name#'typeinfo name for '} ;;
        *) return 1 ;;
    esac
    [[ $type =~ ^[a-z0-9_\ \(\)\*\&,]+$ ]] || return 1
    for word in $(grep -oE '[a-z_][a-z0-9_]*' <<<"$type"); do
        [[ $builtin_words == *" $word "* ]] || return 1
    done
    return 0
}

is_allowed() {
    local mangled_name=$1 name=$2 entry
    for entry in "${linker_symbols[@]}"; do
        [[ $mangled_name == "$entry" ]] && return 0
    done
    [[ $mangled_name =~ $std_mangled ]] && return 0
    is_builtin_typeinfo "$name" && return 0
    name=$(strip_prefix "$name")
    name=${name%@*}
    for entry in "${exported_functions[@]}"; do
        [[ $name == "$entry" ]] && return 0
    done
    for entry in "${exported_classes[@]}"; do
        [[ $name == "$entry" || $name == "$entry::"* ]] && return 0
    done
    return 1
}

status=0
checked=0
for i in "${!mangled[@]}"; do
    checked=$((checked + 1))
    name=${demangled[$i]}
    if [[ $name =~ $forbidden ]]; then
        echo "internal name exported: $name" >&2
        status=1
    elif ! is_allowed "${mangled[$i]}" "$name"; then
        echo "symbol outside the public surface exported: $name" >&2
        status=1
    fi
done

# The exported classes must actually be there.
for entry in DependencyManager DependencyValidater UpdateStatus; do
    if ! printf '%s\n' "${demangled[@]}" | grep "^$entry::" >/dev/null; then
        echo "no exported member of $entry found" >&2
        status=1
    fi
done
printout_found=0
for entry in "${exported_functions[@]}"; do
    if printf '%s\n' "${demangled[@]}" | grep -xF "$entry" >/dev/null; then
        printout_found=1
    fi
done
if [[ $printout_found -eq 0 ]]; then
    echo "missing exported function: ${exported_functions[1]}" >&2
    status=1
fi

if [[ $status -eq 0 ]]; then
    echo "$checked exported symbols checked in $library: all public"
fi
exit $status
