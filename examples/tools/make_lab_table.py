#!/usr/bin/env python3
"""Draws the made-up lab table of examples/lab_table/lab_table.csv.

Two sites of 20 blood samples each, dhfr calls at N51I, C59R and S108N in
the 0/0.5/1 coding (0 wildtype only, 0.5 both forms, 1 mutant only) and the
MOI. Each sample is an infection of 1 to 3 clones, each clone carrying one
of the five dhfr haplotypes drawn from its site's frequencies. A few rows
are then spoiled the way lab sheets are: a missing call, a call no coding
has, a sample ID typed twice, a mixed call in a sample of one clone, an
MOI written as a word and a blank MOI. The file starts with a UTF-8
byte-order mark and has CRLF line ends, as spreadsheets save it.

The same table is also written as a spreadsheet in locales with a decimal
comma saves it (lab_table_semicolons.csv: semicolons, 0,5 for a mixed call)
and as an .xlsx workbook (lab_table.xlsx: calls and MOIs as numbers, the
collection dates as dates), so that the three give the same import.
Run it from the examples folder: python3 tools/make_lab_table.py
"""
import datetime
import random
import zipfile
from xml.sax.saxutils import escape

SITES = {  # haplotype (N51I, C59R, S108N; 1 = mutant): frequency
    "Kisumu": {(0, 0, 0): 0.15, (0, 0, 1): 0.15, (0, 1, 1): 0.20, (1, 0, 1): 0.10,
               (1, 1, 1): 0.40},
    "Blantyre North": {(0, 0, 0): 0.45, (0, 0, 1): 0.20, (0, 1, 1): 0.15, (1, 0, 1): 0.05,
                       (1, 1, 1): 0.15},
}
MOI_WEIGHTS = [0.45, 0.35, 0.20]  # MOI 1..3
PER_SITE = 20
rng = random.Random(20261213)

rows = []
number = 0
for site, freq in SITES.items():
    haplotypes = list(freq)
    weights = [freq[h] for h in haplotypes]
    for _ in range(PER_SITE):
        number += 1
        moi = rng.choices(range(1, 4), MOI_WEIGHTS)[0]
        clones = rng.choices(haplotypes, weights, k=moi)
        calls = []
        for codon in range(3):
            mutants = sum(c[codon] for c in clones)
            calls.append("0" if mutants == 0 else "1" if mutants == moi else "0.5")
        day = 3 + number % 25
        rows.append([f"S{number:03d}", site, f"2026-03-{day:02d}", *calls, str(moi)])

rows[4][4] = "NA"          # a missing call at C59R
rows[9][5] = "1.5"         # a call no coding has
rows[14][0] = rows[13][0]  # a sample ID typed twice
rows[22][6] = "1"          # one clone ...
rows[22][3] = "0.5"        # ... with a mixed call
rows[27][6] = "two"        # an MOI written as a word
rows[31][6] = ""           # a blank MOI

HEADER = ["sample_id", "site", "collected", "N51I", "C59R", "S108N", "MOI"]

with open("lab_table/lab_table.csv", "w", encoding="utf-8-sig", newline="") as out:
    out.write(",".join(HEADER) + "\r\n")
    for row in rows:
        out.write(",".join(row) + "\r\n")

with open("lab_table/lab_table_semicolons.csv", "w", encoding="utf-8-sig", newline="") as out:
    out.write(";".join(HEADER) + "\r\n")
    for row in rows:
        out.write(";".join(field.replace(".", ",") for field in row) + "\r\n")


def cell(column, row_number, text, date_column):
    """One cell of the sheet: a date serial in the date style, a number, or
    an inline string; None for a blank cell."""
    ref = f"{'ABCDEFG'[column]}{row_number}"
    if text == "":
        return None
    if date_column and row_number > 1:
        serial = (datetime.date.fromisoformat(text) - datetime.date(1899, 12, 30)).days
        return f'<c r="{ref}" s="1"><v>{serial}</v></c>'
    try:
        float(text)
        return f'<c r="{ref}"><v>{text}</v></c>'
    except ValueError:
        return f'<c r="{ref}" t="inlineStr"><is><t>{escape(text)}</t></is></c>'


sheet_rows = []
for number, row in enumerate([HEADER] + rows, start=1):
    cells = [cell(c, number, text, c == 2) for c, text in enumerate(row)]
    sheet_rows.append(f'<row r="{number}">' + "".join(c for c in cells if c) + "</row>")
PARTS = {
    "[Content_Types].xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
        '</Types>',
    "_rels/.rels":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
        '</Relationships>',
    "xl/workbook.xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<sheets><sheet name="calls" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
        '</Relationships>',
    "xl/styles.xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        '<fonts count="1"><font/></fonts><fills count="1"><fill/></fills>'
        '<borders count="1"><border/></borders>'
        '<cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs>'
        '<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/></cellXfs>'
        '</styleSheet>',
    "xl/worksheets/sheet1.xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
        + "".join(sheet_rows) + "</sheetData></worksheet>",
}
with zipfile.ZipFile("lab_table/lab_table.xlsx", "w", zipfile.ZIP_DEFLATED) as book:
    for name, text in PARTS.items():
        # A fixed time stamp: the same table gives the same bytes.
        book.writestr(zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0)), text,
                      compress_type=zipfile.ZIP_DEFLATED)
