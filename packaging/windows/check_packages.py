#!/usr/bin/env python3
"""Checks the Windows packages' file lists.

The zip must hold exactly the files of files.txt plus LICENSE.txt, each the
same bytes as the build's own (the licence as the repository's); the NSIS
script must install exactly the files of files.txt, each from the staged file
of the same path, and its uninstaller must delete each of them. Prints what
differs and exits 1 on any difference.
"""
import argparse
import json
import re
import sys
import zipfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zip", required=True)
    ap.add_argument("--nsi", required=True)
    ap.add_argument("--files", required=True)
    ap.add_argument("--plugins", required=True, help="the build's plugins folder")
    ap.add_argument("--licence", required=True)
    a = ap.parse_args()

    wanted = [l.strip() for l in open(a.files, encoding="utf-8") if l.strip()]
    faults = []

    # The zip: the plug-ins as they lie in Common Files, and the licence.
    with zipfile.ZipFile(a.zip) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        expect = sorted(wanted + ["LICENSE.txt"])
        if names != expect:
            faults.append(f"zip holds {names}, wanted {expect}")
        for n in wanted:
            if n not in names:
                continue
            built = n.split("/", 1)[1]  # CLAP/Pravolt.clap -> Pravolt.clap under plugins/
            with open(f"{a.plugins}/{built}", "rb") as f:
                if z.read(n) != f.read():
                    faults.append(f"zip's {n} is not the build's {built}")
        if "LICENSE.txt" in names and z.read("LICENSE.txt") != open(a.licence, "rb").read():
            faults.append("zip's LICENSE.txt is not the repository's licence")
        if "VST3/Pravolt.vst3/Contents/Resources/moduleinfo.json" in names:
            info = json.loads(z.read("VST3/Pravolt.vst3/Contents/Resources/moduleinfo.json"))
            if [c.get("Name") for c in info.get("Classes", [])] != ["Pravolt"]:
                faults.append("moduleinfo.json does not name the one class Pravolt")

    # The installer script: File lines after each SetOutPath, and the uninstaller's Deletes.
    text = open(a.nsi, encoding="utf-8").read()
    installed, out_path = [], None
    for line in text.splitlines():
        line = line.strip()
        m = re.match(r'SetOutPath\s+"\$COMMONFILES64\\(.*)"', line)
        if m:
            out_path = m.group(1).replace("\\", "/")
            continue
        if line.startswith("SetOutPath"):
            out_path = None
            continue
        m = re.match(r'File\s+"\$\{STAGE\}\\(.*)"', line)
        if m and out_path is not None:
            src = m.group(1).replace("\\", "/")
            dest = out_path + "/" + src.rsplit("/", 1)[-1]
            if dest != src:
                faults.append(f"installer puts staged {src} at {dest}")
            installed.append(dest)
    if sorted(installed) != sorted(wanted):
        faults.append(f"installer installs {sorted(installed)}, wanted {sorted(wanted)}")
    uninstall = text[text.index('Section "Uninstall"'):]
    deleted = [m.replace("\\", "/") for m in re.findall(r'Delete\s+"\$COMMONFILES64\\(.*)"', uninstall)]
    if sorted(deleted) != sorted(wanted):
        faults.append(f"uninstaller deletes {sorted(deleted)}, wanted {sorted(wanted)}")
    if 'MUI_PAGE_LICENSE "${STAGE}\\LICENSE.txt"' not in text:
        faults.append("installer shows no licence page")

    for f in faults:
        print("FAULT:", f)
    print(f"{len(wanted)} plug-in files checked in the zip and the installer, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
