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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The package that the build check made.
built_package() {
    [[ -f $deb ]] || fail "no $deb: packaging.build makes it"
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
    dpkg-deb --field "$deb"
    # Depends comes from dpkg-shlibdeps: versioned, with the libraries the program links.
    while read -r field pattern; do
        value=$(dpkg-deb --field "$deb" "$field")
        [[ $value =~ $pattern ]] || fail "$field is '$value', not like '$pattern'"
    done <<EOF
Package ^vantor$
Version ^${version//./\\.}$
Architecture ^$(dpkg --print-architecture)$
Section ^utils$
Priority ^optional$
Maintainer ^[^<>]+ <[^<>@]+@[^<>@]+>$
Depends (^| )libc6 \(>= [0-9.]+\)
Depends (^| )libqt6widgets6 \(>= [0-9.]+\)
EOF
    # A synopsis, then a long description.
    description=$(dpkg-deb --field "$deb" Description)
    [[ $(head -n 1 <<<"$description") == "create a file of an exact size" &&
        $(wc -l <<<"$description") -ge 3 ]] || fail "Description is '$description'"
    ;;

contents)
    built_package
    dpkg-deb --contents "$deb" >"$work/contents"
    cat "$work/contents"
    awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sort >"$work/files"
    {
        echo ./usr/bin/vantor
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
    # Owned by root, readable by all, writable by root only, executable only where it should be.
    awk '{
        kind = substr($1, 1, 1)
        want = (kind == "d" || $6 == "./usr/bin/vantor") ? "rwxr-xr-x" : "rw-r--r--"
        if ($2 != "root/root" || substr($1, 2) != want || (kind != "d" && kind != "-") ||
            $6 !~ /^\.\/usr\//)
            { print "bad entry: " $0; bad = 1 }
    } END { exit bad }' "$work/contents" || fail "modes, owners or places"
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
    for binary in "$root"/usr/bin/*; do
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
    # The unpacked program starts and keeps running until it is told to end: timeout's 124.
    # It starts in a folder of its own, where it must leave nothing.
    mkdir "$work/start"
    status=0
    (cd "$work/start" && QT_QPA_PLATFORM=offscreen timeout --kill-after=5 2 "$program") || status=$?
    [[ $status -eq 124 ]] || fail "the unpacked program ended by itself with status $status"
    [[ -z $(ls -A "$work/start") ]] || fail "the program left files behind: $(ls -A "$work/start")"
    ;;

lintian)
    built_package
    lintian --display-info --fail-on error,warning "$deb" || fail "lintian"
    ;;

*)
    fail "unknown check $check"
    ;;
esac
echo "PASS: $check"
