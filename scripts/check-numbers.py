#!/usr/bin/env python3
"""Checks that no number is written or read as text through the locale.

Hosts often run the plug-in under the user's locale (setlocale(LC_ALL, "")),
where printf's number formats, strtod and its kin, sscanf, the string streams
and std::to_string of a floating-point value write or read a decimal comma.
Numbers go through platform/text/number_text.h (std::to_chars and
std::from_chars) or {fmt} without the L flag instead.

Usage: check-numbers.py            (fails the run on any finding)

Checked: the product's sources in engine/, panels/, clap-plugins/, vst3/,
platform/ and tools/; tests, test support, benchmarks and fuzz targets are
not (they run in the C locale, and some use the C library as the reference).
Comments are skipped. Findings:
  - a call of strtod, strtof, atof, atoi, strtol, sscanf, std::stod, std::stoi
    and the rest of those families;
  - a printf-family call whose format has a number conversion (%d, %zu, %x,
    %f, %g, ...); "%s" and "%c" alone are fine;
  - a {fmt} format with the L (locale) flag;
  - a string stream that neither only slurps a file (rdbuf) nor is imbued
    with the classic locale;
  - std::to_string of something declared float or double in the tree (a
    heuristic: the name at the end of its argument).
ALLOWED lists the few findings that are locale-free, each with its reason.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
TOPS = ('engine', 'panels', 'clap-plugins', 'vst3', 'platform', 'tools')
SOURCE_ENDINGS = ('.h', '.hpp', '.cpp', '.c', '.inc')
SKIP_DIRS = {'.git', 'build', '__pycache__', 'test_support'}

# (file, text on the finding's line, why it is locale-free)
ALLOWED = [
    ('tools/quelvor-gui-host/session.cpp', 'std::cout << report.dump(2)',
     'writes a JSON text (its numbers come from the JSON writer)'),
    ('tools/quelvor-host/events_in.cpp', 'std::istringstream in(text);',
     'only splits the note list into lines; each line\'s numbers are read locale-free'),
]

READERS = re.compile(r'(?<![\w:])(?:std::)?(strto(?:d|f|ld|l|ul|ll|ull|imax|umax)|wcsto(?:d|f|ld|l|ul|ll|ull)|'
                     r'ato(?:f|i|l|ll)|_wto(?:f|i|l)|_strto(?:d|f)|v?f?s?w?scanf|'
                     r'sto(?:d|f|ld|i|l|ul|ll|ull))\s*\(')
PRINTERS = re.compile(r'(?<![\w:])(?:std::)?(v?(?:f|s|sn|sw|w)?printf|v?snwprintf|_snprintf)\s*\(')
NUMBER_CONVERSION = re.compile(r"%[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|j|z|t|L|I64|I32|I)?"
                               r'[diouxXeEfFgGaA]')
FMT_LOCALE = re.compile(r'\{\w*:[^{}"]*L[^{}"]*\}')
STRING_STREAM = re.compile(r'\bstd::(?:basic_)?(?:i|o|w|wi|wo)?stringstream\b(?!\s*&)')
OUT_STREAM = re.compile(r'\bstd::(?:cout|cerr|clog|wcout|wcerr)\s*<<')
TO_STRING = re.compile(r'\bstd::to_string\s*\(')
FLOAT_DECL = re.compile(r'\b(?:double|float|long\s+double)\s+(?:const\s+)?&?\s*(\w+)\s*(?=[=;,)\[{]|$)')
INT_DECL = re.compile(r'\b(?:int|long|unsigned|short|char|bool|size_t|std::size_t|ptrdiff_t|(?:std::)?u?int\d+_t|'
                      r'auto)\s+(?:const\s+)?&?\s*(\w+)\s*(?=[=;,)\[{:]|$)')
WHOLE_CAST = re.compile(r'static_cast<\s*(?:std::)?(?:u?int\w*|long|long long|unsigned|unsigned long|size_t|short)\s*>')
STRING_LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*"')


def is_checked(rel):
    name = os.path.basename(rel)
    return not ('_test.' in name or '_bench.' in name or '/test_support/' in '/' + rel)


def sources():
    for top in TOPS:
        for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
            for f in sorted(files):
                rel = os.path.relpath(os.path.join(folder, f), ROOT)
                if f.endswith(SOURCE_ENDINGS) and is_checked(rel):
                    yield rel


def strip_comments(text):
    """The text with comments blanked (line breaks kept), string and character literals left as they are."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == '/' and i + 1 < n and text[i + 1] == '/':
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif c == '/' and i + 1 < n and text[i + 1] == '*':
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(''.join(ch if ch == '\n' else ' ' for ch in text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(')' + m.group(1) + '"', i)
                j = n if end < 0 else end + len(m.group(1)) + 2
                out.append(text[i:j])
                i = j
            else:
                out.append(c)
                i += 1
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def call_text(text, open_paren):
    """The text from an opening parenthesis to its match (or the end)."""
    depth, i = 0, open_paren
    while i < len(text):
        c = text[i]
        if c == '"':
            m = STRING_LITERAL.match(text, i)
            i = m.end() if m else i + 1
            continue
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
            if depth == 0:
                return text[open_paren:i + 1]
        i += 1
    return text[open_paren:]


def line_of(text, pos):
    return text.count('\n', 0, pos) + 1


def float_names(texts):
    """Names declared float or double somewhere in the tree and never as a whole number."""
    floats, ints = set(), set()
    for text in texts.values():
        floats.update(FLOAT_DECL.findall(text))
        ints.update(INT_DECL.findall(text))
    return floats - ints


def findings(rel, text, floats):
    lines = text.splitlines()
    for m in READERS.finditer(text):
        yield line_of(text, m.start()), f'{m.group(1)} reads numbers through the C locale'
    for m in PRINTERS.finditer(text):
        literal = ''.join(s[1:-1] for s in STRING_LITERAL.findall(call_text(text, m.end() - 1)))
        conv = NUMBER_CONVERSION.search(literal.replace('%%', ''))
        if conv:
            yield line_of(text, m.start()), f'{m.group(1)} writes a number ({conv.group(0)}) through the C locale'
    for s in STRING_LITERAL.finditer(text):
        if FMT_LOCALE.search(s.group(0)):
            yield line_of(text, s.start()), 'a {fmt} format with the locale flag L'
    for m in STRING_STREAM.finditer(text):
        number = line_of(text, m.start())
        near = '\n'.join(lines[number - 1:number + 3])
        if 'rdbuf()' not in near and 'imbue(std::locale::classic())' not in near:
            yield number, 'a string stream formats and reads numbers with the global locale'
    for m in OUT_STREAM.finditer(text):
        yield line_of(text, m.start()), 'a standard stream formats numbers with the global locale'
    for m in TO_STRING.finditer(text):
        arg = call_text(text, m.end() - 1)[1:-1].strip()
        last = re.findall(r'\w+', arg)
        if WHOLE_CAST.match(arg):
            continue
        if re.search(r'\d\.\d|\d[eE][-+]?\d|\b(?:double|float)\b', arg) or (last and last[-1] in floats):
            yield line_of(text, m.start()), f'std::to_string({arg}) writes a floating-point value through the C locale'


def main():
    texts = {}
    for rel in sources():
        with open(os.path.join(ROOT, rel), encoding='utf-8', errors='replace') as f:
            texts[rel] = strip_comments(f.read())
    floats = float_names(texts)
    found = []
    used = set()
    for rel, text in texts.items():
        lines = text.splitlines()
        for number, why in findings(rel, text, floats):
            line = lines[number - 1] if number - 1 < len(lines) else ''
            allowed = [a for a in ALLOWED if a[0] == rel and a[1] in line]
            if allowed:
                used.update(a[:2] for a in allowed)
                continue
            found.append(f'{rel}:{number}: {why}')
    for a in ALLOWED:
        if a[:2] not in used:
            found.append(f'{a[0]}: the allowed "{a[1]}" is gone; drop it from ALLOWED')
    for line in found:
        print(f'[numbers] {line}')
    print(f'check-numbers: {len(found)} finding(s)')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
