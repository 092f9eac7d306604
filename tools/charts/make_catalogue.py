#!/usr/bin/env python3
"""Writes the chart engine's object and attribute catalogues.

The S-57 acronyms, class names, attribute lists and value names come from
gdal-data's s57objectclasses.csv, s57attributes.csv and s57expectedinput.csv
(/usr/share/gdal); the codes are the engine's own (acronym order, with the
few swaps the engine keeps); the class definitions are ours
(catalogue_definitions.txt beside this script).

    tools/charts/make_catalogue.py [--gdal DIR] [--out FILE]
"""
import argparse
import csv
import os
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))

OBJECTS = """ACHARE ACHBRT ADMARE AIRARE BCNCAR BCNISD BCNLAT BCNSAW BCNSPP BERTHS BOYCAR BOYINB BOYISD BOYLAT
BOYSAW BOYSPP BRIDGE BUAARE BUISGL C_ASSO C_AGGR CANALS CAUSWY CBLARE CBLOHD CBLSUB CGUSTA CHKPNT COALNE CONVYR
CONZNE COSARE CRANES CTNARE CTRPNT CTSARE CURENT CUSZNE DAMCON DAYMAR DEPARE DEPCNT DISMAR DMPGRD DOCARE DRGARE
DRYDOC DWRTCL DWRTPT DYKCON EXEZNE FAIRWY FERYRT FLODOC FNCLNE FOGSIG FORSTC FRPARE FSHFAC FSHGRD FSHZNE GATCON
GRIDRN HRBARE HRBFAC HULKES ICEARE ICNARE ISTZNE LAKARE LIGHTS LITFLT LITVES LNDARE LNDELV LNDMRK LNDRGN LOCMAG
LOGPON LOKBSN M_ACCY M_COVR M_CSCL M_HDAT M_HOPA M_NSYS M_QUAL M_SDAT M_UNIT M_VDAT MAGVAR MARCUL MIPARE MORFAC
NAVLNE OBSTRN OFSPLF OILBAR OSPARE PILBOP PILPNT PIPARE PIPOHD PIPSOL PONTON PRCARE PRDARE PYLONS RADLNE RADRFL
RADRNG RADSTA RAILWY RAPIDS RCRTCL RCTLPT RDOCAL RDOSTA RECTRC RESARE RETRFL RIVERS RSCSTA RTPBCN RUNWAY SBDARE
SEAARE SILTNK SISTAT SISTAW SLCONS SLOGRD SLOTOP SMCFAC SNDWAV SOUNDG SPLARE SPRING STSLNE SUBTLN SWPARE TESARE
TOPMAR TS_FEB TSELNE TSEZNE TSSBND TSSCRS TSSLPT TSSRON TUNNEL TWRTPT UNSARE UWTROC VEGATN WATFAL WATTUR WEDKLP
WRECKS""".split()

# Extension classes from code 200: acronym, name, point/line/area, style.
EXTENSIONS = [
    ("addare", "Additional area", (0, 0, 1), 40),
    ("annota", "Annotation", (1, 0, 0), 0),
    ("builds", "Buildings", (1, 0, 1), 16),
    ("c_mast", "Mast", (1, 0, 0), 16),
    ("enctrf", "Chart traffic object", (1, 1, 1), 37),
    ("gennav", "General navigation object", (1, 1, 1), 37),
    ("manvre", "Manoeuvre", (1, 0, 0), 8),
    ("restrc", "Restriction", (1, 1, 0), 29),
    ("roaedg", "Road edge", (0, 1, 0), 8),
    ("setlmt", "Settlement limit", (0, 1, 1), 8),
    ("trflne", "Traffic line", (0, 1, 0), 37),
    ("trnspr", "Transport route", (0, 1, 0), 8),
    ("m_nvpr", "Navigation purpose", (0, 0, 1), 19),
    ("poiwrk", "Point of work", (1, 0, 0), 32),
]

ATTRIBUTES = """BCNSHP BOYSHP BUISHP BURDEP CALSGN CAT_TS CATACH CATAIR CATBRG CATBUA CATCAM CATCAN CATCBL CATCHP
CATCOA CATCON CATCOV CATCRN CATCTR CATDAM CATDIS CATDOC CATDPG CATFIF CATFNC CATFOG CATFOR CATFRY CATGAT CATHAF
CATHLK CATICE CATINB CATLAM CATLIT CATLMK CATLND CATMFA CATMOR CATMPA CATNAV CATOBS CATOFP CATOLB CATPIL CATPIP
CATPLE CATPRA CATPYL CATQUA CATRAS CATREA CATROS CATRSC CATRTB CATRUN CATSCF CATSEA CATSIL CATSIT CATSIW CATSLC
CATSLO CATSPM CATTRK CATTSS CATVEG CATWAT CATWED CATWRK CATZOC COLOUR COLPAT COMCHA CONDTN CONRAD CONVIS CSCALE
CURVEL DATEND DATSTA DRVAL1 DRVAL2 DUNITS ELEVAT ESTRNG EXCLIT EXPSOU FUNCTN HEIGHT HORACC HORCLR HORDAT HORLEN
HORWID HUNITS ICEFAC INFORM JRSDTN LIFCAP LITCHR LITVIS MARSYS MLTYLT NATCON NATION NATQUA NATSUR OBJNAM ORIENT
PEREND PERSTA PILDST POSACC PRODCT PUNITS QUASOU RADIUS RADWAL RESTRN RYRMGV SECTR1 SECTR2 SHIPAM SIGFRQ SIGGEN
SIGGRP SIGPER SIGSEQ SOUACC STATUS SURSTA SUREND TECSOU TOPSHP TRAFIC VALACM VALDCO VALLMA VALMAG VALMXR VALNMR
VALSOU VERACC VERCCL VERCLR VERCOP VERCSA VERDAT VERLEN WATLEV""".split()

# Extension attributes from code 152: acronym, type letter, scale.
EXT_ATTRIBUTES = [
    ("abrchr", "T", 0), ("admnam", "T", 0), ("admtyp", "E", 0), ("avrspd", "J", 10), ("catbld", "E", 0),
    ("catman", "E", 0), ("catroa", "E", 0), ("catrwy", "E", 0), ("catstt", "E", 0), ("cattrn", "E", 0),
    ("cldend", "P", 1), ("cldstr", "P", 1), ("dspcnt", "D", 0), ("fertyp", "E", 0), ("frclas", "E", 0),
    ("fropen", "E", 0), ("grnend", "P", 1), ("grnmai", "E", 0), ("grnstr", "P", 1), ("istoll", "E", 0),
    ("lftfnr", "N", 1), ("lftlnr", "N", 1), ("lfttpe", "E", 0), ("lftzip", "S", 0), ("lftzp4", "S", 0),
    ("negrst", "L", 0), ("netcls", "E", 0), ("posrst", "L", 0), ("rdopen", "E", 0), ("rdunit", "E", 0),
    ("realen", "F", 1000), ("rghfnr", "O", 1), ("rghlnr", "O", 1), ("rghtpe", "E", 0), ("rghzip", "S", 0),
    ("rghzp4", "S", 0), ("sourid", "A", 0), ("spcrst", "L", 0), ("spdlim", "J", 1), ("uniqid", "K", 1),
    ("wayfrm", "E", 0), ("atrb1", "A", 0), ("atrb2", "A", 0), ("gpsacc", "J", 10), ("gpsqty", "E", 0),
    ("gpssou", "E", 0), ("navpur", "E", 0), ("subcat", "E", 0), ("yrsunk", "G", 1), ("surnam", "T", 0),
]

DEPTHS = {"DRVAL1": 10, "DRVAL2": 10, "VALDCO": 10, "VALSOU": 100}
SIGNED_16 = {"VALMAG", "VALACM"}
DATES = {"DATEND", "DATSTA", "PEREND", "PERSTA", "SURSTA", "SUREND"}
TEXT_REFS = {"CALSGN", "INFORM", "OBJNAM", "PILDST"}
LENGTHS = {"BURDEP", "ELEVAT", "HEIGHT", "HORCLR", "HORLEN", "HORWID", "VERCCL", "VERCLR", "VERCOP", "VERCSA",
           "VERLEN"}
DEPTH_UNIT_TRIGGERS = {"DRVAL1", "DRVAL2", "VALSOU", "VALDCO", "BURDEP"}
HEIGHT_UNIT_TRIGGERS = LENGTHS - {"BURDEP"}
# Nav-aid classes (the point-symbol style) also carry the label text and
# the zoom-level display counts.
NAV_AIDS = {"BCNCAR", "BCNISD", "BCNLAT", "BCNSAW", "BCNSPP", "BOYCAR", "BOYINB", "BOYISD", "BOYLAT", "BOYSAW",
            "BOYSPP", "DAYMAR", "FOGSIG", "LIGHTS", "LITFLT", "LITVES", "RADLNE", "RADRFL", "RADRNG", "RADSTA",
            "RDOSTA", "RETRFL", "RTPBCN", "TOPMAR"}
# The engine's light list predates the period attributes.
DROPPED = {"LIGHTS": {"PEREND", "PERSTA"}}

STYLES = {
    2: "ADMARE CONZNE COSARE CUSZNE EXEZNE HRBARE STSLNE TESARE", 3: "ACHARE ACHBRT SPLARE",
    6: "CBLARE CBLOHD CBLSUB CONVYR", 7: "CTRPNT", 8: "AIRARE BRIDGE BUAARE PYLONS RUNWAY TUNNEL",
    9: "DEPARE DEPCNT DRGARE", 11: "FERYRT", 12: "FSHFAC FSHGRD FSHZNE MARCUL", 13: "C_AGGR C_ASSO",
    14: "LAKARE", 15: "COALNE LNDARE LNDRGN SLOGRD SLOTOP", 16: "BUISGL FORSTC LNDMRK PRDARE SILTNK",
    17: "LOCMAG MAGVAR", 19: "M_ACCY M_COVR M_CSCL M_HDAT M_HOPA M_NSYS M_QUAL M_SDAT M_UNIT M_VDAT",
    20: "MIPARE", 21: "SBDARE SNDWAV SPRING WEDKLP", 22: " ".join(sorted(NAV_AIDS)), 23: "OBSTRN",
    24: "OFSPLF OILBAR OSPARE", 25: "PIPARE PIPOHD PIPSOL",
    26: "BERTHS CAUSWY CRANES DOCARE DRYDOC DYKCON FLODOC FRPARE GRIDRN HRBFAC HULKES LOKBSN MORFAC PILPNT PONTON",
    27: "RAILWY", 28: "LNDELV", 29: "RESARE", 31: "UWTROC", 32: "CGUSTA CHKPNT PILBOP RSCSTA SISTAT SISTAW SMCFAC",
    34: "SLCONS", 35: "SOUNDG", 36: "CURENT TS_FEB WATTUR",
    37: "CTNARE DWRTCL DWRTPT FAIRWY ISTZNE NAVLNE PRCARE RCRTCL RCTLPT RDOCAL RECTRC SUBTLN TSELNE TSEZNE TSSBND "
        "TSSCRS TSSLPT TSSRON TWRTPT",
    39: "UNSARE", 40: "CTSARE FNCLNE ICEARE LOGPON SEAARE", 41: "VEGATN", 42: "DMPGRD ICNARE",
    43: "CANALS DAMCON DISMAR GATCON RAPIDS RIVERS WATFAL", 44: "WRECKS", 45: "SWPARE",
}


def ascii_text(s):
    s = unicodedata.normalize("NFKD", s).encode("ascii", "ignore").decode()
    return " ".join(s.split())


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def read_csv(path):
    with open(path, encoding="latin-1", newline="") as f:
        # Quotes inside a field are escaped by a backslash.
        return list(csv.DictReader(f, escapechar="\\"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gdal", default="/usr/share/gdal")
    ap.add_argument("--out", default=os.path.join(HERE, "../../src/charts/engine/catalogue_data.cpp"))
    args = ap.parse_args()

    classes = {r["Acronym"]: r for r in read_csv(os.path.join(args.gdal, "s57objectclasses.csv"))}
    s57attrs = {r["Acronym"]: r for r in read_csv(os.path.join(args.gdal, "s57attributes.csv"))}
    expected = {}
    for r in read_csv(os.path.join(args.gdal, "s57expectedinput.csv")):
        expected.setdefault(int(r["Code"]), {})[int(r["ID"])] = ascii_text(r["Meaning"])
    definitions = {}
    with open(os.path.join(HERE, "catalogue_definitions.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            acronym, text = line.rstrip("\n").split("\t", 1)
            definitions[acronym] = text

    # Attribute catalogue: 203 entries, code = index.
    attr_code = {a: i + 1 for i, a in enumerate(ATTRIBUTES)}
    for i, (a, _, _) in enumerate(EXT_ATTRIBUTES):
        attr_code[a] = 152 + i
    assert len(ATTRIBUTES) == 151 and len(EXT_ATTRIBUTES) == 50

    texts = {0: "ERROR TEXT (ENGLISH)", 1: "Data not available", 2: "Unknown"}
    next_text = 3
    attr_rows = [("", 0, "\\0", 0, 0, 0, 0)]  # acronym, code, type, fmt0, fmt1, value, unit
    for a in ATTRIBUTES:
        gtype = s57attrs[a]["Attributetype"]
        fmt, value, unit = (0, 0), 0, 0
        if gtype in ("E", "L"):
            t = gtype
            values = expected.get(int(s57attrs[a]["Code"]), {})
            if values:
                value = next_text
                for v, name in values.items():
                    texts[next_text + v - 1] = name
                next_text += max(values)
        elif a in DEPTHS:
            t, value, fmt, unit = "M", DEPTHS[a], (2, 2 if DEPTHS[a] == 100 else 2), 2
        elif a == "ORIENT" or a in ("SECTR1", "SECTR2"):
            t, value, fmt = "J", 100, (5, 0)
        elif a in SIGNED_16:
            t, value, fmt = "H", 10, (3, 1)
        elif gtype == "F":
            t, value, fmt = "J", 10, (3, 1)
            if a in LENGTHS:
                unit = 2
        elif gtype == "I":
            t, value = ("N", 1) if a == "MLTYLT" else ("K", 1)
        elif a in DATES:
            t, value = "P", 1
        elif a in TEXT_REFS:
            t = "T"
        else:
            t = "A"
        attr_rows.append((a, attr_code[a], t, fmt[0], fmt[1], value, unit))
    for a, t, scale in EXT_ATTRIBUTES:
        attr_rows.append((a, attr_code[a], t, 0, 0, scale, 0))
    attr_rows.append(("", 202, "\\0", 0, 0, 0, 0))
    assert next_text <= 1244, next_text

    # Object catalogue: 256 entries.
    style_of = {a: s for s, names in STYLES.items() for a in names.split()}
    objects = [None] * 256
    for i, a in enumerate(OBJECTS):
        code = i + 1
        row = classes[a]
        prims = row["Primitives"]
        geometry = (int("Point" in prims), int("Line" in prims), int("Area" in prims))
        a_set = [x for x in row["Attribute_A"].split(";") if x in attr_code and x not in DROPPED.get(a, ())]
        b_set = [x for x in row["Attribute_B"].split(";") if x in attr_code and x not in DROPPED.get(a, ())]
        first = {attr_code[x] for x in a_set}
        if a == "SOUNDG" or DEPTH_UNIT_TRIGGERS & set(a_set):
            first.add(attr_code["DUNITS"])
        if HEIGHT_UNIT_TRIGGERS & set(a_set):
            first.add(attr_code["HUNITS"])
        second = sorted({attr_code[x] for x in b_set} - first)
        attrs = [attr_code["uniqid"]] + sorted(first) + second
        attrs += [attr_code["sourid"], attr_code["atrb1"], attr_code["atrb2"]]
        if a in NAV_AIDS:
            attrs += [attr_code["abrchr"], attr_code["dspcnt"]]
        assert len(attrs) <= 64
        stored = {20: 21, 21: 20, 138: 135}.get(code, code)
        objects[code] = (a, geometry, stored, style_of.get(a, 0) << 2, attrs, ascii_text(row["ObjectClass"]),
                         definitions[a])
    for i, (a, name, geometry, style) in enumerate(EXTENSIONS):
        code = 200 + i
        attrs = [attr_code["uniqid"], attr_code["OBJNAM"], attr_code["INFORM"], attr_code["abrchr"],
                 attr_code["dspcnt"], attr_code["sourid"], attr_code["atrb1"], attr_code["atrb2"]]
        objects[code] = (a, geometry, code, style << 2, attrs, name, definitions[a])

    for code, entry in enumerate(objects):
        if entry is None:
            continue
        base = 1244 + 2 * code if code < 200 else 1164 + 2 * code
        texts[base] = entry[5]
        texts[base + 1] = entry[6]
    count = max(texts) + 1

    out = []
    out.append("// Written by tools/charts/make_catalogue.py; do not edit by hand.")
    out.append("// S-57 acronyms, class names, attribute lists and value names as gdal-data")
    out.append("// lists them; codes and definitions are the engine's own.")
    out.append('#include "charts/engine/catalogue.h"')
    out.append("")
    out.append("// clang-format off")
    out.append("const wkObjectEntry kWkObjectCatalogue[256] = {")
    for code in range(256):
        e = objects[code]
        if e is None:
            out.append('    {"undef ", 0, 0, 0, %d, 0, {}},' % code)
            continue
        a, (p, l, ar), stored, cls, attrs, _, _ = e
        out.append('    {%s, %d, %d, %d, %d, %d, {%s}},' % (c_string(a), p, l, ar, stored, cls,
                                                          ", ".join(str(x) for x in attrs)))
    out.append("};")
    out.append("")
    out.append("const wkAttributeEntry kWkAttributeCatalogue[203] = {")
    for a, code, t, f0, f1, value, unit in attr_rows:
        tl = "'\\0'" if t == "\\0" else "'%s'" % t
        out.append('    {%s, %d, %s, {%d, %d}, %d, %d},' % (c_string(a), code, tl, f0, f1, value, unit))
    out.append("};")
    out.append("")
    out.append("const char* const kWkEngineTexts[%d] = {" % count)
    for i in range(count):
        out.append("    %s," % (c_string(texts[i]) if i in texts else "nullptr"))
    out.append("};")
    out.append("const int32_t kWkEngineTextCount = %d;" % count)
    out.append("// clang-format on")
    with open(args.out, "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
