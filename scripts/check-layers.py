#!/usr/bin/env python3
"""Checks that the source tree's rooms only include downwards.

Usage: check-layers.py [RULE ...]   (no rule: every rule)

Rules:
  panels  panels/ includes nothing of clap-plugins/ and its library does not
          link the plug-in layer (panel tests, which drive a real instance,
          may);
  dsp     engine/dsp includes nothing of a room above it (commands/,
          pravolt_cmd/, reference/, params/, panels/, clap-plugins/);
  os      nothing outside platform/ and clap-plugins/gui includes an
          operating-system or windowing header (tests, tools, benchmarks and
          fuzz targets excepted).

The named rules fail the run; violations of the others are counted on one
line each so that a rule can be switched on once its tree is clean.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
SOURCE_ENDINGS = ('.h', '.hpp', '.cpp', '.c', '.inc')
SKIP_DIRS = {'.git', 'build', '__pycache__'}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# Include folders of the libraries, in the order a room's own files see them.
ROOTS = {
    'panels': ['panels', 'engine', 'platform', 'tests/support', 'tests', 'clap-plugins'],
    'engine': ['engine', 'platform', 'tests/support', 'tests', 'clap-plugins', 'panels'],
}

ABOVE_DSP = ('engine/commands/', 'engine/pravolt_cmd/', 'engine/reference/', 'engine/params/', 'panels/',
             'clap-plugins/')

OS_HEADERS = re.compile(r'^(unistd|dlfcn|fcntl|pthread|spawn|dirent|pwd|grp|poll|termios|sched|semaphore|'
                        r'netdb|libgen|glob|fnmatch|wordexp|syslog|utime|xlocale|link|elf|execinfo|mntent)\.h$|'
                        r'^(sys|arpa|netinet|net|linux|X11|GL|EGL|xcb)/|^(windows|winbase|winuser|shlobj|shellapi|'
                        r'objbase|combaseapi|winsock2|ws2tcpip|knownfolders|d3d12|dxgi\w*|wrl\w*)\.h$', re.I)
# <locale.h> is standard C; only its POSIX extensions tie a file to the system.
POSIX_LOCALE = re.compile(r'\b(newlocale|uselocale|freelocale|duplocale|strtod_l|locale_t)\b')


def is_test_file(rel):
    name = os.path.basename(rel)
    return ('_test.' in name or '_bench.' in name or '/test_support/' in '/' + rel
            or rel.startswith(('tests/', 'bench/', 'fuzz/', 'tools/')))


def sources():
    for top in ('engine', 'panels', 'clap-plugins', 'platform', 'vst3', 'tools', 'tests', 'bench', 'fuzz'):
        for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
            for f in sorted(files):
                if f.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(folder, f), ROOT)


def resolve(rel, name):
    """The tree file a quoted include names, as the compiler would find it, or None."""
    here = os.path.dirname(rel)
    roots = ROOTS.get(rel.split('/')[0], ROOTS['engine'])
    for base in [here] + roots + ['.']:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None


def includes(rel):
    with open(os.path.join(ROOT, rel), encoding='utf-8', errors='replace') as f:
        text = f.read()
    for number, line in enumerate(text.splitlines(), 1):
        m = INCLUDE.match(line)
        if m:
            yield number, m.group(1), m.group(2), text


def check_panels(rel, number, kind, name, _text):
    if not rel.startswith('panels/') or is_test_file(rel) or kind != '"':
        return None
    target = resolve(rel, name)
    if target and target.startswith('clap-plugins/'):
        return f'panels include the plug-in layer ({target})'
    return None


def check_dsp(rel, number, kind, name, _text):
    if not rel.startswith('engine/dsp/') or kind != '"':
        return None
    target = resolve(rel, name)
    if target and target.startswith(ABOVE_DSP):
        return f'DSP includes a room above it ({target})'
    return None


def check_os(rel, number, kind, name, text):
    if rel.startswith(('platform/', 'clap-plugins/gui/')) or is_test_file(rel) or kind != '<':
        return None
    if OS_HEADERS.search(name):
        return f'operating-system header outside platform/ (<{name}>)'
    if name in ('locale.h', 'clocale') and POSIX_LOCALE.search(text):
        return f'POSIX locale functions outside platform/ (<{name}>)'
    return None


def check_panels_cmake():
    """The panels library links nothing of the plug-in layer."""
    path = os.path.join(ROOT, 'panels', 'CMakeLists.txt')
    out = []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if re.search(r'target_link_libraries\s*\(\s*quelvor_panels\b', line) and \
                    re.search(r'\bquelvor_(clap|gui)\b', line):
                out.append(f'panels/CMakeLists.txt:{number}: the panels library links the plug-in layer')
    return out


RULES = {'panels': check_panels, 'dsp': check_dsp, 'os': check_os}


def main(argv):
    chosen = argv or list(RULES)
    unknown = [r for r in chosen if r not in RULES]
    if unknown:
        print(f'check-layers: unknown rule {", ".join(unknown)} (rules: {", ".join(RULES)})', file=sys.stderr)
        return 2
    found = {rule: [] for rule in RULES}
    for rel in sources():
        for number, kind, name, text in includes(rel):
            for rule, check in RULES.items():
                why = check(rel, number, kind, name, text)
                if why:
                    found[rule].append(f'{rel}:{number}: {why}')
    found['panels'] += check_panels_cmake()
    failed = False
    for rule in RULES:
        if rule in chosen:
            for line in found[rule]:
                print(f'[{rule}] {line}')
            failed |= bool(found[rule])
            print(f'check-layers: {rule}: {len(found[rule])} violation(s)')
        else:
            print(f'check-layers: {rule}: {len(found[rule])} violation(s), not enforced')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
