#!/usr/bin/env bash
# The Debian package as CI builds it: made with cpack from the build folder,
# its files and control fields checked, lintian run on it, and the program
# run in hack mode from a scratch root that dpkg-deb -x unpacked it into.
#
# Usage: check_package.sh BUILD_DIR HACK_TESTS
set -euo pipefail
build="$1"
hack_tests="$2"
source="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d /tmp/rupomo-package-XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack did not make the package"
fi
debs=("$work"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb="${debs[0]}"
echo "package: $(basename "$deb")"

# Every file, with its mode and (for the link) its target; nothing else.
actual="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { line = $1 " " $6; if (NF > 6) line = line " " $7 " " $8; print line }' | sort)"
expected="$(sort <<'LIST'
lrwxrwxrwx ./usr/bin/rupomosaver -> ../libexec/xscreensaver/rupomosaver
-rwxr-xr-x ./usr/libexec/xscreensaver/rupomosaver
-rwxr-xr-x ./usr/libexec/xscreensaver/rupomosaver-idle
-rw-r--r-- ./usr/share/applications/rupomosaver.desktop
-rw-r--r-- ./usr/share/doc/rupomosaver/changelog.gz
-rw-r--r-- ./usr/share/doc/rupomosaver/copyright
-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/rupomosaver.png
-rw-r--r-- ./usr/share/icons/hicolor/48x48/apps/rupomosaver.png
-rw-r--r-- ./usr/share/locale/ja/LC_MESSAGES/rupomosaver.mo
-rw-r--r-- ./usr/share/man/man6/rupomosaver.6.gz
-rw-r--r-- ./usr/share/xscreensaver/config/rupomosaver.xml
LIST
)"
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "the package's files differ from the expected ones (- expected, + found)"
fi
dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u | grep -qvx 'root/root' && fail "a file not owned by root"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = rupomosaver ] || fail "Package: $(field Package)"
for library in libc6 libgtk-3-0 libx11-6 libxext6; do
  field Depends | grep -q "\\b$library\\b" || fail "Depends lacks $library: $(field Depends)"
done
[ "$(field Recommends)" = xscreensaver ] || fail "Recommends: $(field Recommends)"

dpkg-deb -x "$deb" "$work/root"
root="$work/root"

# The description the XScreenSaver settings read, its sliders those of the
# program's own settings (src/units/SettingsFile.h).
python3 - "$root/usr/share/xscreensaver/config/rupomosaver.xml" "$source/README.md" "$source/src/units/SettingsFile.h" <<'PY'
import re
import sys
import xml.etree.ElementTree as ET
constants = dict(re.findall(r"constexpr std::int32_t (k\w+) = (-?\d+);", open(sys.argv[3], encoding="utf-8").read()))
saver = ET.parse(sys.argv[1]).getroot()
def check(ok, what):
    if not ok:
        sys.exit("FAIL: rupomosaver.xml: " + what)
check(saver.tag == "screensaver", "root element " + saver.tag)
check(saver.get("name") == "rupomosaver" and saver.get("_label") == "RupomoSaver", "name or label")
commands = [c.get("arg") for c in saver.findall("command")]
check(commands[:1] == ["--root"] and "--no-settings-file" in commands, "command " + repr(commands))
numbers = {n.get("arg"): (n.get("type"), n.get("low"), n.get("high"), n.get("default")) for n in saver.findall("number")}
def slider(name):
    return ("slider", constants[f"k{name}Min"], constants[f"k{name}Max"], constants[f"kDefault{name}"])
check(numbers == {"--interval %": slider("Interval"), "--frequency %": slider("Frequency")},
      "sliders " + repr(numbers) + " are not the settings' ranges and defaults in " + sys.argv[3])
options = [(o.get("_label"), o.get("arg-set")) for o in saver.findall("select/option")]
check(options == [("Character size: automatic", None), ("Character size: 1x", "--scale 1"),
                  ("Character size: 2x", "--scale 2"), ("Character size: 3x", "--scale 3")],
      "character sizes " + repr(options))
check((saver.findtext("_description") or "").strip() != "", "no description")
# The README's programs: line is the command the settings make of this.
readme = [line.strip() for line in open(sys.argv[2], encoding="utf-8") if line.strip().startswith('"RupomoSaver"')]
check(len(readme) == 1, "the README's programs: line: " + repr(readme))
check(readme[0].split()[1:-1] == ["rupomosaver"] + commands and readme[0].endswith("\\n\\"),
      "the README's programs: line is not the description's command: " + readme[0])
PY

grep -qx 'Exec=/usr/bin/rupomosaver' "$root/usr/share/applications/rupomosaver.desktop" || fail "desktop entry does not open the dialog"
# KWin grants its screenshots to the entry whose Exec=, links resolved, is
# the running program's file.
[ "$(readlink -f "$root/usr/bin/rupomosaver")" = "$(readlink -f "$root/usr/libexec/xscreensaver/rupomosaver")" ] ||
  fail "the desktop entry's program is not the installed program"
grep -qx 'X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2' "$root/usr/share/applications/rupomosaver.desktop" ||
  fail "desktop entry does not grant KWin's screenshots"
grep -qx 'Icon=rupomosaver' "$root/usr/share/applications/rupomosaver.desktop" || fail "desktop entry names no icon"
for size in 48 128; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/rupomosaver.png" | grep -q "PNG image data, $size x $size" ||
    fail "the ${size} pixel icon"
done
page="$root/usr/share/man/man6/rupomosaver.6.gz"
warnings="$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)"
[ -z "$warnings" ] || fail "the manual page: $warnings"
# Its example, as man shows it, is the README's programs: line to the byte.
readme_line="$(grep -E '^ *"RupomoSaver" ' "$source/README.md" | sed 's/^ *//')"
shown_line="$(MANWIDTH=120 man -l "$page" 2>/dev/null | grep -E '^ *"RupomoSaver" ' | sed 's/^ *//')"
[ "$shown_line" = "$readme_line" ] || fail "the manual shows the programs: line as '$shown_line', not '$readme_line'"

# The Japanese catalogue, where the program looks for it from its own folder.
catalogue="$root/usr/libexec/xscreensaver/../../share/locale/ja/LC_MESSAGES/rupomosaver.mo"
[ -f "$catalogue" ] || fail "no catalogue at ../../share/locale from the program"
msgunfmt "$catalogue" | grep -qx 'msgstr "ルポモセーバーの設定"' || fail "the Japanese catalogue lacks the dialog's caption"

# Debian's hardening and stripping, in the shipped program.
program="$root/usr/libexec/xscreensaver/rupomosaver"
dynamic="$(readelf -dW "$program")"
grep -q 'BIND_NOW' <<<"$dynamic" || fail "the program is not linked with -z now"
grep -q 'PIE' <<<"$dynamic" || fail "the program is not position-independent"
grep -q 'GNU_RELRO' <<<"$(readelf -lW "$program")" || fail "the program has no relro"
symbols="$(readelf -W --dyn-syms "$program")"
grep -q '__stack_chk_fail@' <<<"$symbols" || fail "the program has no stack protector"
grep -q '__[a-z]*printf_chk@' <<<"$symbols" || fail "the program's functions are not fortified"
grep -Eq ' \.(comment|note|symtab) ' <<<"$(readelf -SW "$program")" && fail "the program keeps sections Debian strips"

# Lintian, pedantic: no tag at all, but those the overrides explain.
lintian_output="$(lintian --pedantic -I -E --fail-on error,warning,info,pedantic "$deb" 2>&1)" ||
  { echo "$lintian_output" >&2; fail "lintian"; }
echo "$lintian_output" | grep -v 'running with root privileges' || true

# The unpacked program, through its link, as a daemon's hack.
RUPOMO_PROGRAM_UNDER_TEST="$root/usr/bin/rupomosaver" "$hack_tests" \
  --gtest_filter='HackTest.FindsItsWindowAndDesktopAsTheDaemonsPassThem:HackTest.CommandLinesItCannotUseEndAtOnceWithOneLine' ||
  fail "the unpacked program as a hack"
echo "the package is fine"
