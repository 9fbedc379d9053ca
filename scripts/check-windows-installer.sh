#!/bin/sh
# Builds the Windows setup program and the portable zip, installs the setup
# program silently under Wine, in a Wine prefix of its own with nothing else
# on Wine's path, as a laboratory's IT person would on a desk, and checks the
# installed program: its files, the Start-menu and Startup entries, the Event
# Log source, --version, and --check against a demo SQLite laboratory
# (through QSQLITE and through QODBC) with every row ok but the loudspeakers'
# (Wine refuses to set their level, and --check must name the refusal); then the portable
# zip, and the uninstaller. Run after scripts/test.sh (the demo laboratory
# is made by the Linux build's simulator, in $HVI_BUILD_DIR or build/) and
# scripts/test-windows.sh (the Windows build, in $HVI_WINDOWS_BUILD_DIR or
# build-windows/).
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${HVI_BUILD_DIR:-build}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
WINBUILD=${HVI_WINDOWS_BUILD_DIR:-build-windows}
case $WINBUILD in /*) ;; *) WINBUILD=$ROOT/$WINBUILD ;; esac
export HVI_WINDOWS_BUILD_DIR=$WINBUILD

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "check-windows-installer: ok: $1"; }
fail() { failed=$((failed + 1)); echo "check-windows-installer: FAILED: $1" >&2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/hvi-check-windows.XXXXXX")
finish() {
  WINEPREFIX=$WORK/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WORK"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the setup program and the zip -------------------------------------------
./scripts/build-windows.sh --package
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$WINBUILD/CMakeCache.txt")
SETUP=$WINBUILD/hvi-lab-monitor-$VERSION-win64.exe
ZIP=$WINBUILD/hvi-lab-monitor-$VERSION-win64.zip
[ -f "$SETUP" ] && pass "setup program $(basename "$SETUP") ($(du -k "$SETUP" | cut -f1) KiB)" || fail "no $SETUP"
[ -f "$ZIP" ] && pass "portable zip $(basename "$ZIP")" || fail "no $ZIP"
# The setup program's first page is the licence, LICENSE with CRLF line ends.
NSI=$WINBUILD/_CPack_Packages/win64/NSIS/project.nsi
# (Modern UI's pages, since the installer speaks Chinese and English.)
FIRST_PAGE=$(grep -m1 '^!insertmacro MUI_PAGE_' "$NSI" 2>/dev/null) || true
LICENSE_DATA=$(printf '%s\n' "$FIRST_PAGE" | sed -n 's/^!insertmacro MUI_PAGE_LICENSE "\(.*\)"$/\1/p')
if [ -n "$LICENSE_DATA" ] && [ -f "$LICENSE_DATA" ] &&
   tr -d '\r' <"$LICENSE_DATA" | cmp -s - "$ROOT/LICENSE"; then
  pass "the setup program shows the licence (LICENSE) on its first page"
else
  fail "the setup program shows no licence page with LICENSE ($NSI)"
fi

# --- a desk of its own: a fresh Wine prefix, nothing of the build on its path ---
export WINEPREFIX=$WORK/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
WINE=/usr/lib/wine/wine64
"$WINE" wineboot -i >/dev/null 2>&1
# Wine passes no QT_* variable on: the program's messages go to standard error.
"$WINE" reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /d 1 /f >/dev/null 2>&1

echo "check-windows-installer: $(basename "$SETUP") /S /AUTOSTART"
"$WINE" "$SETUP" /S /AUTOSTART
# A silent NSIS installer returns when it is done; its files may take a moment.
DIR="$WINEPREFIX/drive_c/Program Files/HVI Lab Monitor"
for _ in $(seq 100); do [ -f "$DIR/Uninstall.exe" ] && break; sleep 0.2; done
missing=""
for f in hvi-lab-monitor.exe jcs.wav vol.wav wsd.wav connection.ini LICENSE.txt Uninstall.exe \
         hvi-metrics.dll hvi-notify.dll Qt6Network.dll LICENSE-cpp-httplib.txt \
         Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Sql.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
         platforms/qwindows.dll styles/qwindowsvistastyle.dll sqldrivers/qsqlite.dll sqldrivers/qsqlodbc.dll \
         tls/qschannelbackend.dll tls/qcertonlybackend.dll; do
  [ -f "$DIR/$f" ] || missing="$missing $f"
done
[ -z "$missing" ] && pass "installed into C:\\Program Files\\HVI Lab Monitor with its sounds, the licence, Qt and the run-time" ||
  fail "missing in $DIR:$missing"
tr -d '\r' <"$DIR/LICENSE-cpp-httplib.txt" 2>/dev/null | cmp -s - "$ROOT/third_party/cpp-httplib/LICENSE" &&
  pass "cpp-httplib's licence beside the metrics plug-in" || fail "LICENSE-cpp-httplib.txt is not third_party/cpp-httplib/LICENSE"
tr -d '\r' <"$DIR/connection.ini" >"$WORK/template.ini"
grep -q '^Password=$' "$WORK/template.ini" && ! grep -q '^Password=.' "$WORK/template.ini" &&
  pass "the installed settings template holds no password" || fail "the installed settings template"
MENU="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
[ -f "$MENU/HVI Lab Monitor/HVI Lab Monitor.lnk" ] && [ -f "$MENU/HVI Lab Monitor/Uninstall HVI Lab Monitor.lnk" ] &&
  pass "Start-menu entries" || fail "no Start-menu entries in $MENU"
# Wine spells the Startup folder "StartUp".
startup_entry() { find "$MENU" -maxdepth 2 -ipath "*/startup/HVI Lab Monitor.lnk" | grep -q .; }
startup_entry && pass "Startup folder entry (/AUTOSTART)" || fail "no Startup entry"
"$WINE" reg query 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\HVI Lab Monitor' /v EventMessageFile \
  2>/dev/null | grep -q 'hvi-lab-monitor.exe' && pass "Event Log source registered" || fail "no Event Log source"
"$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\HVI Lab Monitor' /v UninstallString \
  2>/dev/null | grep -q 'Uninstall.exe' && pass "uninstaller registered" || fail "uninstaller not registered"

PROGRAM='C:\Program Files\HVI Lab Monitor\hvi-lab-monitor.exe'
version=$("$WINE" "$PROGRAM" --version 2>/dev/null | tr -d '\r') || true
[ "$version" = "hvi-lab-monitor $VERSION" ] && pass "installed --version: $version" || fail "--version said '$version'"

# --- --check on a demo laboratory ---------------------------------------------
umask 077
"$BUILD/demo/hvi-labsim" "$WORK/lab.db" --once >/dev/null
SECRET="Hv1-win-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
printf '[Database]\r\nDriver=QSQLITE\r\nDatabase=%s\r\nPassword=%s\r\n' "$WORK/lab.db" "$SECRET" >"$WORK/lab.ini"
printf '[Database]\r\nDriver=QODBC\r\nDatabase="DRIVER=SQLite3;Database=%s"\r\nPassword=%s\r\n' "$WORK/lab.db" "$SECRET" \
  >"$WORK/lab-odbc.ini"
chmod 600 "$WORK"/*.ini
# Wine keeps the loudspeakers' level to itself: Core Audio's
# SetMasterVolumeLevelScalar answers E_NOTIMPL there, and --check must say so
# by name in its loudspeaker row (exit 1) rather than call it ok. Every other
# row must be ok.
only_loudspeakers_refused() { # output file, exit code
  failed_rows=$(grep -E '  (FAILED|失败)(:|：|$)' "$1" || true)
  [ "$2" = 1 ] && [ "$(printf '%s\n' "$failed_rows" | grep -c .)" = 1 ] &&
    printf '%s\n' "$failed_rows" | grep -q 'E_NOTIMPL'
}
check() { # name, settings file
  echo "check-windows-installer: hvi-lab-monitor.exe --config <$1> --check"
  code=0
  "$ROOT/scripts/with-null-sink.sh" "$WINE" "$PROGRAM" --config "$2" --check >"$2.raw" 2>"$2.err" || code=$?
  tr -d '\r' <"$2.raw" >"$2.out"
  cat "$2.out"
  rows=$(grep -c -E '  (ok|FAILED)(:|$)' "$2.out" || true)
  if [ "$rows" -ge 14 ] && only_loudspeakers_refused "$2.out" "$code"; then
    pass "--check on $1: $rows rows, every one ok but the loudspeakers' (Wine's E_NOTIMPL named), exit 1"
  else
    cat "$2.err" >&2
    fail "--check on $1: exit $code"
  fi
}
check "the demo laboratory" "$WORK/lab.ini"
check "the demo laboratory through QODBC" "$WORK/lab-odbc.ini"
if cat "$WORK"/*.ini.out "$WORK"/*.ini.err | grep -q -F "$SECRET"; then
  fail "the password appears in the output of --check"
else
  pass "the password appears nowhere in the output of --check"
fi
# A settings file with a password that every user can read is refused.
chmod 644 "$WORK/lab.ini"
code=0
"$WINE" "$PROGRAM" --config "$WORK/lab.ini" --check >"$WORK/open.out" 2>&1 || code=$?
if [ "$code" = 1 ] && grep -q 'other users can read it' "$WORK/open.out"; then
  pass "a settings file that others can read is refused"
else
  fail "a settings file that others can read: exit $code"
fi

# --- the portable zip ----------------------------------------------------------
mkdir "$WORK/portable"
(cd "$WORK/portable" && unzip -q "$ZIP")
portable=$(find "$WORK/portable" -name hvi-lab-monitor.exe | head -1)
version=$("$WINE" "$portable" --version 2>/dev/null | tr -d '\r') || true
[ "$version" = "hvi-lab-monitor $VERSION" ] && pass "portable zip --version: $version" || fail "portable --version: '$version'"

# --- uninstall -----------------------------------------------------------------
# The uninstaller copies itself away and goes on from there: wait for it.
"$WINE" 'C:\Program Files\HVI Lab Monitor\Uninstall.exe' /S
for _ in $(seq 300); do [ -d "$DIR" ] || break; sleep 0.2; done
left=$( [ -d "$DIR" ] && (cd "$DIR" && find . -type f | head -5) || true)
if [ ! -d "$DIR" ] && [ ! -e "$MENU/HVI Lab Monitor" ] && ! startup_entry &&
   ! "$WINE" reg query 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\HVI Lab Monitor' >/dev/null 2>&1; then
  pass "uninstalled: files, menu and Startup entries, Event Log source removed"
else
  fail "uninstall left: $left"
fi

# --- a folder with Chinese characters and a space, a Chinese settings path ---
# The setup program into C:\实验室 监测\HVI Lab; the settings in a Chinese
# folder, with the laboratory's path written the Windows way (backslashes);
# --check reads the sounds as the alarm plays them, under the Chinese and the
# Western ANSI code page.
CNDIR_UNIX="$WINEPREFIX/drive_c/实验室 监测/HVI Lab"
echo "check-windows-installer: $(basename "$SETUP") /S /D=C:\实验室 监测\HVI Lab"
# Wine converts the arguments with the host's locale, which must be a UTF-8
# one; and NSIS takes /D= only unquoted and last, while Wine quotes an
# argument with spaces: cmd passes the line on as it is written.
SETUP_WIN=$("$WINE" winepath -w "$SETUP" 2>/dev/null | tr -d '\r')
LANG=C.UTF-8 LC_ALL=C.UTF-8 "$WINE" cmd /c "$SETUP_WIN /S /D=C:\\实验室 监测\\HVI Lab"
for _ in $(seq 100); do [ -f "$CNDIR_UNIX/Uninstall.exe" ] && break; sleep 0.2; done
[ -f "$CNDIR_UNIX/hvi-lab-monitor.exe" ] && [ -f "$CNDIR_UNIX/jcs.wav" ] &&
  pass "installed into C:\实验室 监测\HVI Lab" || fail "not installed into C:\实验室 监测\HVI Lab"
mkdir -p "$WINEPREFIX/drive_c/用户 设置"
LAB_WIN="Z:$(printf '%s' "$WORK/lab.db" | tr '/' '\\')"
printf '[Database]\r\nDriver=QSQLITE\r\nDatabase=%s\r\n' "$LAB_WIN" >"$WINEPREFIX/drive_c/用户 设置/实验室.ini"
for locale in zh_CN.UTF-8 en_US.UTF-8; do
  code=0
  LANG=$locale LC_ALL=$locale "$ROOT/scripts/with-null-sink.sh" "$WINE" 'C:\实验室 监测\HVI Lab\hvi-lab-monitor.exe' \
    --config 'C:\用户 设置\实验室.ini' --check >"$WORK/cn.raw" 2>"$WORK/cn.err" || code=$?
  # The console gets the ANSI code page's bytes: GBK at a Chinese desk.
  case $locale in zh_CN*) iconv -f GBK -t UTF-8 <"$WORK/cn.raw" ;; *) cat "$WORK/cn.raw" ;; esac |
    tr -d '\r' >"$WORK/cn.out"
  cat "$WORK/cn.out"
  rows=$(grep -c -E '  (ok|FAILED)(:|$)|  (正常|失败)(:|：|$)' "$WORK/cn.out" || true)
  if [ "$rows" -ge 14 ] && only_loudspeakers_refused "$WORK/cn.out" "$code"; then
    pass "--check from C:\实验室 监测\HVI Lab with C:\用户 设置\实验室.ini ($locale): $rows rows, every one ok but the loudspeakers' (E_NOTIMPL), exit 1"
  else
    cat "$WORK/cn.err" >&2
    fail "--check from the Chinese folder ($locale): exit $code"
  fi
done
LANG=C.UTF-8 LC_ALL=C.UTF-8 "$WINE" 'C:\实验室 监测\HVI Lab\Uninstall.exe' /S
for _ in $(seq 300); do [ -d "$CNDIR_UNIX" ] || break; sleep 0.2; done
[ ! -d "$CNDIR_UNIX" ] && pass "uninstalled from C:\实验室 监测\HVI Lab" || fail "the Chinese folder was left"

echo "check-windows-installer: $passed passed, $failed failed"
[ "$failed" = 0 ]
