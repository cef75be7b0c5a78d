#!/usr/bin/env bash
# Checks that the binaries are hardened, and prints a table of what each one has: the ci
# (static-pie), package (dynamic) and windows programs, built here if need be, the programs
# in the .deb and the .zip packed from them, and the native and sanitize builds if present.
#
# Linux: position-independent, full RELRO (relro and BIND_NOW), no executable stack, and
# the stack protector in the project's own code: functions defined in the project's object
# files that call __stack_chk_fail in the linked program (the C library's own calls would
# prove nothing, as a static link carries them); FORTIFY in the flags the project's objects
# were compiled with, and the project's functions that call a fortified __*_chk function
# (the report's fprintf, as __fprintf_chk). In a packaged, stripped program, its imports
# show the same, since it is linked dynamically.
# Windows: ASLR with high entropy, NX, the stack protector as above, a VERSIONINFO with
# the project's version, and a manifest (asInvoker, Windows 7 to 11).
#
# usage: .ci/hardening.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh
need_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"

version=$(sed -n 's/^project(rectangle VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

say "-- building ci, and the package and windows programs, packed"
quietly "configuring ci" cmake --preset ci
quietly "building ci" cmake --build --preset ci
build_packages "$work/packages"

rows=()
row() { rows+=("$(printf '%-62s %-8s %-6s %-4s %-3s %-15s %-26s %s' "$@")"); }
yes_no() { if "$@"; then echo yes; else echo no; fi; }

# The functions that the project's object files in the build folder $1 define.
project_functions() {
  find "$1/report" "$1/geometry" -name '*.o' -o -name '*.obj' | xargs "$2" --defined-only |
    awk '$2 ~ /^[Tt]$/ { print $3 }' | sort -u
}

# The project's functions in the linked program $1 that call a function matching $2, one
# a line, from its disassembly with objdump $3 and the project's functions in the file $4.
callers() {
  "$3" --disassemble --no-show-raw-insn "$1" |
    awk -v pattern="$2" '
      /^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3) }
      ($2 == "call" || $2 == "jmp" || $2 == "callq" || $2 == "jmpq") && $0 ~ pattern {
        print name
      }' | sort -u | comm -12 - "$4" || true
}

canary='<__stack_chk_fail(_local)?(@plt)?>'
fortified='<__[a-z_]+_chk(@plt)?>'
calls_summary() {
  local found
  found=$(callers "$@")
  if [[ -z $found ]]; then
    echo 0
  else
    echo "$(wc -l <<<"$found")"
  fi
}
fortified_names() {
  "$3" --disassemble --no-show-raw-insn "$1" | grep -oE "$2" | grep -v stack_chk | sort -u |
    tr -d '<>' | sed 's/@plt//' | paste -sd, - || true
}

# The _FORTIFY_SOURCE levels the project's objects in the build $1 were compiled with.
fortify_level() {
  grep -rhoE -- '-D_FORTIFY_SOURCE=[0-9]+' "$1"/report/CMakeFiles/*/flags.make \
    "$1"/geometry/CMakeFiles/*/flags.make 2>/dev/null | sed 's/.*=//' | sort -u | paste -sd, - ||
    true  # none, as in a sanitizer build
}

# One ELF program of a build: $1 its label, $2 the program, $3 the build folder, $4
# whether FORTIFY is expected.
check_elf() {
  local name=$1 program=$2 build=$3 fortify_expected=$4
  say "-- checking $name"
  local header dynamic segments
  header=$(readelf --file-header "$program")
  dynamic=$(readelf --dynamic "$program")
  segments=$(readelf --program-headers --wide "$program")
  local pie relro now nx
  pie=$(yes_no grep -q 'Type: *DYN' <<<"$header")
  [[ $pie == yes ]] && ! grep -q 'FLAGS_1.*PIE' <<<"$dynamic" && pie=no
  relro=$(yes_no grep -q GNU_RELRO <<<"$segments")
  now=$(yes_no grep -qE 'BIND_NOW|FLAGS_1.* NOW' <<<"$dynamic")
  nx=$(yes_no grep -qE 'GNU_STACK +(0x[0-9a-f]+ +){5}RW ' <<<"$segments")
  local functions=$work/functions
  project_functions "$build" nm >"$functions"
  local protected fortify_callers fortified_calls
  protected=$(calls_summary "$program" "$canary" objdump "$functions")
  fortify_callers=$(calls_summary "$program" "$fortified" objdump "$functions")
  fortified_calls=$(fortified_names "$program" "$fortified" objdump)
  [[ $pie == yes ]] || fail "$name: not position-independent"
  [[ $relro == yes && $now == yes ]] || fail "$name: no full RELRO (relro $relro, BIND_NOW $now)"
  [[ $nx == yes ]] || fail "$name: executable stack"
  ((protected > 0)) || fail "$name: no function of the project's calls __stack_chk_fail"
  local level
  level=$(fortify_level "$build")
  if [[ $fortify_expected == yes ]]; then
    [[ -n $level ]] || fail "$name: the project's objects were not compiled with _FORTIFY_SOURCE"
  fi
  row "$name" "$pie" "$relro" "$now" "$nx" "$protected functions" \
    "${level:-off}, $fortify_callers (${fortified_calls:-none})" \
    "$(file -b "$program" | cut -d, -f1,4 | sed 's/ linked//')"
}

# A program from a .deb, stripped: what it imports says what its code calls.
check_packaged_elf() {
  local name=$1 program=$2
  say "-- checking $name"
  local header dynamic segments imports
  header=$(readelf --file-header "$program")
  dynamic=$(readelf --dynamic "$program")
  segments=$(readelf --program-headers --wide "$program")
  imports=$(readelf --dyn-syms --wide "$program" | awk '$7 == "UND" { print $8 }' | sed 's/@.*//')
  local pie relro now nx protected fortify
  pie=$(yes_no grep -q 'FLAGS_1.*PIE' <<<"$dynamic")
  relro=$(yes_no grep -q GNU_RELRO <<<"$segments")
  now=$(yes_no grep -qE 'BIND_NOW|FLAGS_1.* NOW' <<<"$dynamic")
  nx=$(yes_no grep -qE 'GNU_STACK +(0x[0-9a-f]+ +){5}RW ' <<<"$segments")
  protected=$(yes_no grep -qx '__stack_chk_fail' <<<"$imports")
  fortify=$(grep -E '^__[a-z_]+_chk$' <<<"$imports" | grep -v stack_chk | paste -sd, - || true)
  [[ $pie == yes ]] || fail "$name: not position-independent"
  [[ $relro == yes && $now == yes ]] || fail "$name: no full RELRO (relro $relro, BIND_NOW $now)"
  [[ $nx == yes ]] || fail "$name: executable stack"
  [[ $protected == yes ]] || fail "$name: does not import __stack_chk_fail"
  row "$name" "$pie" "$relro" "$now" "$nx" "imported" "imported (${fortify:-none})" \
    "$(file -b "$program" | cut -d, -f1 | sed 's/ linked//'), stripped"
}

# The DllCharacteristics bits: 0x20 high-entropy ASLR, 0x40 ASLR, 0x100 NX.
pe_flags() {
  local flags
  flags=$(x86_64-w64-mingw32-objdump -p "$1" | awk '$1 == "DllCharacteristics" { print $2 }')
  (((0x$flags & 0x160) == 0x160))
}

# The VERSIONINFO and the manifest of the Windows program $1.
check_resources() {
  local program=$1 strings manifest
  strings=$(wrestool --extract --raw --type=16 "$program" | iconv -f UTF-16LE -t UTF-8 2>/dev/null |
    tr -c '[:print:]' '\n' | grep -v '^$' || true)
  manifest=$(wrestool --extract --raw --type=24 "$program" || true)
  local key value
  for key in ProductName FileDescription FileVersion ProductVersion LegalCopyright; do
    value=$(grep -A1 -x "$key" <<<"$strings" | sed -n 2p)
    case $key in
      ProductName) [[ $value == rectangle ]] ;;
      FileVersion | ProductVersion) [[ $value == "$version" ]] ;;
      LegalCopyright) [[ $value == *"the rectangle developers"* ]] ;;
      *) [[ -n $value ]] ;;
    esac || fail "$name: VERSIONINFO $key is '$value'"
  done
  grep -q 'level="asInvoker"' <<<"$manifest" || fail "$name: the manifest does not ask for asInvoker"
  # Windows 7, 8, 8.1, and 10 and 11.
  for os in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
    1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    grep -q "supportedOS Id=\"{$os}\"" <<<"$manifest" || fail "$name: the manifest lacks supportedOS $os"
  done
}

check_pe() {
  local name=$1 program=$2 build=$3
  say "-- checking $name"
  local functions=$work/functions protected aslr resources fortify=-
  aslr=$(yes_no pe_flags "$program")
  [[ $aslr == yes ]] || fail "$name: DllCharacteristics lack high-entropy ASLR, ASLR or NX"
  resources="no resources"
  if [[ $program == */rectangle.exe ]]; then
    local before=$failures
    check_resources "$program"
    resources=$( ((failures == before)) && echo "VERSIONINFO, manifest" || echo "missing")
  fi
  if [[ -n $build ]]; then
    project_functions "$build" x86_64-w64-mingw32-nm >"$functions"
    protected="$(calls_summary "$program" "$canary" x86_64-w64-mingw32-objdump "$functions") functions"
    fortify="$(calls_summary "$program" "$fortified" x86_64-w64-mingw32-objdump "$functions")"
    names=$(fortified_names "$program" "$fortified" x86_64-w64-mingw32-objdump)
    fortify+=" (${names:-none})"
    [[ ${protected%% *} -gt 0 ]] || fail "$name: no function of the project's calls __stack_chk_fail"
  else
    # Stripped: the same bytes as the built program once stripped as cpack strips it, whose
    # strip writes the commit's time into the PE header, show the same code.
    local copy=$work/stripped.exe
    export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
    x86_64-w64-mingw32-strip -o "$copy" build/windows/report/rectangle.exe
    x86_64-w64-mingw32-strip --remove-section=.comment --remove-section=.note "$copy"
    protected=$(cmp -s "$copy" "$program" && echo "as built" || echo "differs")
    [[ $protected == "as built" ]] || fail "$name: not the built program, stripped"
  fi
  row "$name" "$aslr" "-" "-" "$aslr" "$protected" "$fortify" "PE32+, $resources"
}

for build in ci package native sanitize; do
  for program in rectangle keyprobe; do
    [[ -x build/$build/report/$program ]] || continue
    # AddressSanitizer checks the calls FORTIFY would check, and rules it out.
    fortify=yes
    [[ $build == sanitize ]] && fortify=no
    name="build/$build/report/$program"
    check_elf "$name" "build/$build/report/$program" "build/$build" $fortify
  done
done
for program in rectangle keyprobe; do
  name="build/windows/report/$program.exe"
  check_pe "$name" "$name" build/windows
done

for deb in "$work"/packages/*.deb; do
  [[ -f $deb ]] || continue
  rm -rf "$work/deb"
  dpkg-deb --extract "$deb" "$work/deb"
  name="$(basename "$deb"):/usr/bin/rectangle"
  check_packaged_elf "$name" "$work/deb/usr/bin/rectangle"
done
for zip in "$work"/packages/*.zip; do
  [[ -f $zip ]] || continue
  rm -rf "$work/zip"
  unzip -q -d "$work/zip" "$zip"
  for program in "$work"/zip/*/rectangle.exe; do
    name="$(basename "$zip"):${program#"$work"/zip/}"
    check_pe "$name" "$program" ""
  done
done

# The flags' order, from a configure alone: a user's flags come after the hardening, so
# they win, and the geometry's own float flags after both; a Debug build, unoptimised, has
# no FORTIFY.
name="configure with a user's flags"
say "-- $name"
order=$work/order
quietly "configuring" cmake -S . -B "$order" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "-DCMAKE_CXX_FLAGS=-fno-stack-protector -O0"
command_of() {
  grep -o "\"command\": \"[^\"]*$1[^\"]*\"" "$order/compile_commands.json" | head -1 |
    tr ' ' '\n'
}
main=$(command_of main.cpp)
geometry=$(command_of geometry.cpp)
line_of() { grep -nx -- "$1" | head -1 | cut -d: -f1; }
[[ $(line_of -fstack-protector-strong <<<"$main") -lt $(line_of -fno-stack-protector <<<"$main") ]] ||
  fail "$name: the user's -fno-stack-protector does not come after the hardening"
[[ $(line_of -fno-stack-protector <<<"$geometry") -lt $(line_of -ffp-contract=off <<<"$geometry") ]] ||
  fail "$name: the geometry's -ffp-contract=off does not come after the user's flags"
grep -q -- -D_FORTIFY_SOURCE <<<"$main" && fail "$name: FORTIFY in a Debug build"

echo
printf '%-62s %-8s %-6s %-4s %-3s %-15s %-26s %s\n' binary PIE/ASLR RELRO NOW NX "stack protector" \
  "FORTIFY (level, callers, calls)" "file"
printf '%s\n' "${rows[@]}"
finish hardening
