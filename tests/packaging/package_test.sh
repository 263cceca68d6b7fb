#!/usr/bin/env bash
# The installed desktop metadata and the Debian package, checked as a user's desktop and dpkg
# see them.
#
#   package_test.sh CHECK BUILD_DIR VERSION APP_ID PACKAGE_DIR
#
# CHECK: desktop-entry, metainfo; build, which builds the package afresh in PACKAGE_DIR; and
# contents, unpacked, lintian, which check that package. Each check works in a temporary folder
# of its own.
set -euo pipefail

check=${1:?usage: package_test.sh CHECK BUILD_DIR VERSION APP_ID PACKAGE_DIR}
build_dir=$(realpath "${2:?}")
version=${3:?}
app_id=${4:?}
package_dir=${5:?}
deb=$package_dir/vantor_${version}_$(dpkg --print-architecture).deb
cli_deb=$package_dir/vantor-cli_${version}_$(dpkg --print-architecture).deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The packages that the build check made.
built_package() {
    [[ -f $deb ]] || fail "no $deb: packaging.build makes it"
    [[ -f $cli_deb ]] || fail "no $cli_deb: packaging.build makes it"
}

# Owned by root, readable by all, writable by root only, executable only where it should be:
# the listing of dpkg-deb --contents on stdin, the program's path as $1.
check_modes() {
    awk -v programs="$*" 'BEGIN { split(programs, list, " "); for (n in list) program[list[n]] = 1 }
    {
        kind = substr($1, 1, 1)
        want = (kind == "d" || ($6 in program)) ? "rwxr-xr-x" : "rw-r--r--"
        if ($2 != "root/root" || substr($1, 2) != want || (kind != "d" && kind != "-") ||
            $6 !~ /^\.\/usr\//)
            { print "bad entry: " $0; bad = 1 }
    } END { exit bad }' || fail "modes, owners or places"
}

# The value of KEY in the desktop entry FILE's main group.
desktop_value() {
    sed -n "/^\[Desktop Entry\]/,/^\[/s/^$2=//p" "$1"
}

case $check in
desktop-entry)
    entry=$build_dir/packaging/$app_id.desktop
    # Hints and warnings count: the entry must be clean.
    output=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $output"
    [[ -z $output ]] || fail "desktop-file-validate: $output"
    while read -r key expected; do
        actual=$(desktop_value "$entry" "$key")
        if [[ $expected == "?" ]]; then
            [[ -n $actual ]] || fail "$key is missing"
        else
            [[ $actual == "$expected" ]] || fail "$key is '$actual', not '$expected'"
        fi
    done <<EOF
Type Application
Name Vantor
Comment ?
Keywords ?
Icon $app_id
Exec vantor
Terminal false
Categories Utility;
StartupNotify true
EOF
    ;;

metainfo)
    metainfo=$build_dir/packaging/$app_id.metainfo.xml
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
    python3 - "$metainfo" "$version" "$app_id" <<'EOF' || fail "metainfo fields"
import re, sys, xml.etree.ElementTree as ET
path, version, app_id = sys.argv[1:]
root = ET.parse(path).getroot()
def text(tag):
    return (root.findtext(tag) or "").strip()
expected = {
    "id": app_id,
    "metadata_license": "CC0-1.0",
    "project_license": "MIT",
    "name": "Vantor",
    "developer_name": "The Vantor developers",
}
problems = ["%s is %r, not %r" % (k, text(k), v) for k, v in expected.items() if text(k) != v]
if not text("summary") or root.find("description/p") is None:
    problems.append("summary or description missing")
launchable = root.find("launchable")
if launchable is None or launchable.get("type") != "desktop-id" \
        or launchable.text != app_id + ".desktop":
    problems.append("launchable is not the desktop entry")
rating = root.find("content_rating")
if rating is None or rating.get("type") != "oars-1.1":
    problems.append("no oars-1.1 content rating")
releases = root.findall("releases/release")
if not releases or releases[0].get("version") != version \
        or not re.fullmatch(r"\d{4}-\d\d-\d\d", releases[0].get("date") or ""):
    problems.append("the newest release is not %s with a date" % version)
block = {v.get("key"): v.text for v in root.findall("custom/value")}
dotted = ", ".join(version.split("."))
for key, value in [("FileVersion", dotted), ("ProductVersion", dotted),
                   ("FileDescription", "Vantor - File Creation Application"),
                   ("ProductName", "Vantor Application"), ("InternalName", "Vantor")]:
    if block.get(key) != value:
        problems.append("version block %s is %r, not %r" % (key, block.get(key), value))
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
    ;;

build)
    rm -rf "$package_dir"
    # Under a strict umask, which must not reach the package's modes (contents checks them).
    (umask 077 && cpack --config "$build_dir/CPackConfig.cmake" -B "$package_dir")
    [[ -f $deb ]] || fail "no $(basename "$deb") among: $(ls "$package_dir")"
    [[ -f $cli_deb ]] || fail "no $(basename "$cli_deb") among: $(ls "$package_dir")"
    # Each "FIELD PATTERN" line of stdin against that field of package $1, then its description:
    # the synopsis $2 and a long text.
    check_fields() {
        dpkg-deb --field "$1"
        while read -r field pattern; do
            value=$(dpkg-deb --field "$1" "$field")
            [[ $value =~ $pattern ]] ||
                fail "$(basename "$1"): $field is '$value', not like '$pattern'"
        done
        description=$(dpkg-deb --field "$1" Description)
        [[ $(head -n 1 <<<"$description") == "$2" && $(wc -l <<<"$description") -ge 3 ]] ||
            fail "$(basename "$1"): Description is '$description'"
    }
    # Depends comes from dpkg-shlibdeps: versioned, with the libraries the program links.
    check_fields "$deb" "create a file of an exact size" <<EOF
Package ^vantor$
Version ^${version//./\\.}$
Architecture ^$(dpkg --print-architecture)$
Section ^utils$
Priority ^optional$
Maintainer ^[^<>]+ <[^<>@]+@[^<>@]+>$
Depends (^| )libc6 \(>= [0-9.]+\)
Depends (^| )libqt6widgets6 \(>= [0-9.]+\)
Recommends ^qt6-wayland$
EOF

    # The command line's package: the same fields, and no Qt, which a server does not have.
    check_fields "$cli_deb" "create a file of an exact size, or check one, from a shell" <<EOF
Package ^vantor-cli$
Version ^${version//./\\.}$
Architecture ^$(dpkg --print-architecture)$
Section ^utils$
Priority ^optional$
Maintainer ^[^<>]+ <[^<>@]+@[^<>@]+>$
Depends (^| )libc6 \(>= [0-9.]+\)
EOF
    ! dpkg-deb --field "$cli_deb" Depends | grep -qi qt || fail "vantor-cli depends on Qt"
    ;;

contents)
    built_package
    dpkg-deb --contents "$deb" >"$work/contents"
    cat "$work/contents"
    awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sort >"$work/files"
    {
        echo ./usr/bin/vantor
        echo ./usr/libexec/vantor/vantor-folder-worker
        echo "./usr/share/applications/$app_id.desktop"
        echo ./usr/share/doc/vantor/changelog.gz
        echo ./usr/share/doc/vantor/copyright
        for size in 16 32 48 64 128 256; do
            echo "./usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
        done
        echo "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
        echo ./usr/share/man/man1/vantor.1.gz
        echo "./usr/share/metainfo/$app_id.metainfo.xml"
    } | sort >"$work/expected"
    diff -u "$work/expected" "$work/files" || fail "the package's files differ from the list"
    check_modes ./usr/bin/vantor ./usr/libexec/vantor/vantor-folder-worker <"$work/contents"

    dpkg-deb --contents "$cli_deb" >"$work/cli-contents"
    cat "$work/cli-contents"
    awk '$1 !~ /^d/ { print $6 }' "$work/cli-contents" | sort >"$work/cli-files"
    sort >"$work/cli-expected" <<EOF
./usr/bin/vantor-cli
./usr/share/bash-completion/completions/vantor-cli
./usr/share/doc/vantor-cli/changelog.gz
./usr/share/doc/vantor-cli/copyright
./usr/share/man/man1/vantor-cli.1.gz
EOF
    diff -u "$work/cli-expected" "$work/cli-files" || fail "vantor-cli's files differ from the list"
    check_modes ./usr/bin/vantor-cli <"$work/cli-contents"
    ;;

unpacked)
    built_package
    root=$work/root
    dpkg-deb --extract "$deb" "$root"
    program=$root/usr/bin/vantor
    description=$(file --brief "$program")
    [[ $description == *ELF*executable* && $description == *", stripped"* ]] ||
        fail "the program is not a stripped executable: $description"
    libraries=$(ldd "$program") || fail "ldd: $libraries"
    ! grep -q "not found" <<<"$libraries" || fail "unresolved libraries: $libraries"
    # Every installed program calls the C library's checked functions (__memcpy_chk and the
    # like) where buffer sizes are known, as a fortified build does; the stack protector's
    # __stack_chk_fail alone does not count.
    for binary in "$root"/usr/bin/* "$root"/usr/libexec/vantor/*; do
        checked=$(nm --dynamic --undefined-only "$binary" | grep -Ev '__stack_chk_fail' |
            grep -Eo '__[a-z_]+_chk' | sort -u | tr '\n' ' ') || true
        [[ -n $checked ]] || fail "$(basename "$binary") calls no checked function: not fortified"
    done
    for size in 16 32 48 64 128 256; do
        png=$root/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png
        [[ $(file --brief "$png") == "PNG image data, $size x $size,"* ]] ||
            fail "$png is not a $size-pixel PNG: $(file --brief "$png")"
    done
    cmp "$root/usr/share/applications/$app_id.desktop" "$build_dir/packaging/$app_id.desktop"
    cmp "$root/usr/share/metainfo/$app_id.metainfo.xml" "$build_dir/packaging/$app_id.metainfo.xml"
    gzip --test "$root/usr/share/doc/vantor/changelog.gz" "$root/usr/share/man/man1/vantor.1.gz"
    # The chooser's worker, where the program looks for it from its own folder: stripped, and
    # it refuses to be run by hand.
    worker=$root/usr/libexec/vantor/vantor-folder-worker
    [[ $(file --brief "$worker") == *ELF*", stripped"* ]] || fail "the worker: $(file --brief "$worker")"
    status=0
    "$worker" </dev/null >/dev/null 2>&1 || status=$?
    [[ $status -eq 2 ]] || fail "the worker run by hand ended with status $status, not 2"
    # The unpacked program starts and keeps running until it is told to end: timeout's 124.
    # It starts in a folder of its own, where it must leave nothing.
    mkdir "$work/start"
    status=0
    (cd "$work/start" && QT_QPA_PLATFORM=offscreen timeout --kill-after=5 2 "$program") || status=$?
    [[ $status -eq 124 ]] || fail "the unpacked program ended by itself with status $status"
    [[ -z $(ls -A "$work/start") ]] || fail "the program left files behind: $(ls -A "$work/start")"

    # The command line: stripped, no Qt among its libraries, and it runs.
    dpkg-deb --extract "$cli_deb" "$work/cli-root"
    cli=$work/cli-root/usr/bin/vantor-cli
    description=$(file --brief "$cli")
    [[ $description == *ELF*executable* && $description == *", stripped"* ]] ||
        fail "vantor-cli is not a stripped executable: $description"
    libraries=$(ldd "$cli") || fail "ldd: $libraries"
    ! grep -q -e "not found" -e libQt <<<"$libraries" || fail "vantor-cli's libraries: $libraries"
    gzip --test "$work/cli-root/usr/share/man/man1/vantor-cli.1.gz"
    cmp "$work/cli-root/usr/share/doc/vantor-cli/copyright" "$root/usr/share/doc/vantor/copyright"
    [[ $("$cli" --version | head -n 1) == "vantor-cli $version" ]] || fail "vantor-cli --version"
    { "$cli" --seed=3 1M "$work/start/f" && "$cli" --verify --seed=3 1M "$work/start/f"; } >/dev/null ||
        fail "vantor-cli does not make and verify a file"
    ;;

lintian)
    built_package
    lintian --display-info --fail-on error,warning "$deb" "$cli_deb" || fail "lintian"
    ;;

*)
    fail "unknown check $check"
    ;;
esac
echo "PASS: $check"
