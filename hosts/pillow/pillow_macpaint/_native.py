# SPDX-License-Identifier: MIT
"""The module and the finder through ctypes: a host of the MacPaint reader
module, driving it through its routine table as every host of ours does.

Where the libraries are looked for; the first place that has the file wins:
  1. MACPAINT_MODULE / MACPAINT_FINDER   the library file, named in full (only
                                         there, when set);
  2. the package's own folder            what a wheel ships, and what
                                         `pip install hosts/pillow` puts there;
  3. PREFIX/lib                          a `cmake --install` of the whole tree,
                                         which puts the package three folders
                                         down, in PREFIX/lib/python3/dist-packages
                                         or PREFIX/lib/python3.X/site-packages;
  4. the system's library path           the dynamic linker's own search
                                         (LD_LIBRARY_PATH, ld.so.cache, /usr/lib
                                         and its multiarch folder), by the names
                                         libmacpaint.so.1 and libmacpaint_finder.so.1,
                                         their sonames.
The module imports the host's optlib and hostkit; the stand-ins for them are
loaded first from the folder where the module was found, or from
PREFIX/standin/lib beside that lib/, when they are there."""
import ctypes
import os
import threading

MODULE_FILE = "libmacpaint.so"
FINDER_FILE = "libmacpaint_finder.so"
# What the dynamic linker is asked for when no folder of ours has the file: a
# runtime install has the module under its soname, perhaps without the link.
SYSTEM_NAMES = {MODULE_FILE: "libmacpaint.so.1", FINDER_FILE: "libmacpaint_finder.so.1"}
STANDIN_FILES = ("liboptlib.so", "libhostkit.so")

WIDTH, HEIGHT, LINE_BYTES = 576, 720, 72
FILEID_MACPAINT = 1518
STATUS_OK = 0
SORTN_BREAK, SORTN_SECTIONKIND, SORTN_IMAGEHEADER, SORTN_SCANLINE = 5, 18, 26, 30
BREAK_LINE, BREAK_END = 8, 2
ROUTINE_TABLE_LEVEL = 30
RTN_TABLE_SLOTS = 36

MPF_VERDICT_CONVERT, MPF_VERDICT_DOUBTFUL, MPF_VERDICT_REFUSE = 0, 1, 2
MPF_PRESENT_AS_FOUND = 0
MPF_CONTAINER_APPLEDOUBLE = 4  # a header file: its data fork is the file beside it

VERDICTS = {0: "convert", 1: "doubtful", 2: "refuse"}
STARTS = {0: "as stored", 1: "after a MacBinary header", 2: "after a prefix", 3: "none reads cleanly",
          4: "at 0, though byte 65 is P"}
PACKINGS = {0: "per line", 1: "one stream", 2: "damaged", 3: "none"}
ENDS = {0: "whole", 1: "cut", 2: "empty"}
MACBINARY_VERSIONS = {1: "MacBinary I", 2: "MacBinary II", 3: "MacBinary III"}


class MissingLibrary(OSError):
    """The module or the finder is not where it was looked for."""


class ResumeRecord(ctypes.Structure):
    _fields_ = [("savedPos", ctypes.c_uint32), ("linesLeft", ctypes.c_uint16), ("spare", ctypes.c_uint16)]


class FilterInfo(ctypes.Structure):
    _fields_ = [("hostDef0", ctypes.c_uint32), ("hostDef4", ctypes.c_uint32),
                ("hostOwn8", ctypes.c_uint8 * 16), ("displayName", ctypes.c_char * 16)]


class ImageHeader(ctypes.Structure):
    _fields_ = [("recordBytes", ctypes.c_uint32), ("hostDef4", ctypes.c_uint32),
                ("width", ctypes.c_uint32), ("height", ctypes.c_uint32),
                ("rest", ctypes.c_uint32 * 9)]


class MpfRecord(ctypes.Structure):
    """finder/macpaint_finder.h's MpfRecord, field for field."""
    _fields_ = [
        ("recordBytes", ctypes.c_uint32), ("verdict", ctypes.c_uint32), ("fileBytes", ctypes.c_uint64),
        ("start", ctypes.c_uint32), ("synthesizedHeader", ctypes.c_uint32),
        ("headerOffset", ctypes.c_uint64), ("dataOffset", ctypes.c_uint64),
        ("storedDataOffset", ctypes.c_uint64), ("presentedBytes", ctypes.c_uint64),
        ("presentedDataOffset", ctypes.c_uint64),
        ("macBinaryVersion", ctypes.c_uint32), ("macBinaryNameBytes", ctypes.c_uint32),
        ("macBinaryName", ctypes.c_char * 64), ("macBinaryType", ctypes.c_char * 5),
        ("macBinaryCreator", ctypes.c_char * 5), ("spare1", ctypes.c_uint8 * 6),
        ("dataForkBytes", ctypes.c_uint32), ("resourceForkBytes", ctypes.c_uint32),
        ("packing", ctypes.c_uint32), ("linesCrossingStored", ctypes.c_uint32),
        ("linesCrossingPresented", ctypes.c_uint32), ("firstCrossingLines", ctypes.c_uint32 * 8),
        ("runsSplit", ctypes.c_uint32), ("end", ctypes.c_uint32), ("cutLine", ctypes.c_uint32),
        ("dataEndOffset", ctypes.c_uint64), ("trailingBytes", ctypes.c_uint64),
        ("count0x80Runs", ctypes.c_uint32), ("hasHeaderVersion", ctypes.c_uint32),
        ("headerVersion", ctypes.c_uint32), ("spare2", ctypes.c_uint32),
        ("otherFormat", ctypes.c_char * 96),
    ]


class MpfEntry(ctypes.Structure):
    """finder/macpaint_finder.h's MpfEntry: one file inside a container."""
    _fields_ = [
        ("path", ctypes.c_char_p), ("componentCount", ctypes.c_uint32),
        ("components", ctypes.POINTER(ctypes.c_char_p)), ("where", ctypes.c_char_p),
        ("type", ctypes.c_char * 5), ("creator", ctypes.c_char * 5), ("spare", ctypes.c_uint8 * 6),
        ("dataFork", ctypes.POINTER(ctypes.c_uint8)), ("dataForkBytes", ctypes.c_uint64),
        ("resourceForkBytes", ctypes.c_uint64), ("problems", ctypes.c_uint32), ("spare2", ctypes.c_uint32),
    ]


# The routines' types, as frame/macpaint.h declares them.
P = ctypes.c_void_p
BreakRtn = ctypes.CFUNCTYPE(ctypes.c_uint16, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint64, ctypes.c_uint64)
SectionKindRtn = ctypes.CFUNCTYPE(None, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint64,
                                  ctypes.c_uint64)
ImageHeaderRtn = ctypes.CFUNCTYPE(None, ctypes.POINTER(ImageHeader), ctypes.c_uint64, ctypes.c_uint64)
ScanLineRtn = ctypes.CFUNCTYPE(None, P, ctypes.c_uint64, ctypes.c_uint64)

ROUTINES = {  # slot: (name, type)
    0: ("streamOpen", ctypes.CFUNCTYPE(ctypes.c_int16, P, ctypes.c_uint16, P, ctypes.POINTER(FilterInfo), P)),
    1: ("streamSection", ctypes.CFUNCTYPE(ctypes.c_int16, P, P)),
    2: ("streamRead", ctypes.CFUNCTYPE(ctypes.c_int16, P, P)),
    3: ("streamTell", ctypes.CFUNCTYPE(ctypes.c_int16, P, P)),
    4: ("streamSeek", ctypes.CFUNCTYPE(ctypes.c_int16, P, P)),
    6: ("getData", ctypes.CFUNCTYPE(None, ctypes.POINTER(ResumeRecord), P)),
    7: ("setData", ctypes.CFUNCTYPE(None, ctypes.POINTER(ResumeRecord), P)),
    8: ("localUp", ctypes.CFUNCTYPE(None, P, ctypes.POINTER(P), P)),
    9: ("localDown", ctypes.CFUNCTYPE(None, P, ctypes.POINTER(P))),
    10: ("allocProc", ctypes.CFUNCTYPE(P)),
    11: ("freeProc", ctypes.CFUNCTYPE(None, P)),
    12: ("setUser", ctypes.CFUNCTYPE(None, ctypes.c_uint64, ctypes.c_uint64, P)),
    13: ("setSoRtn", ctypes.CFUNCTYPE(None, ctypes.c_int16, P, P)),
    14: ("streamClose", ctypes.CFUNCTYPE(None, P, P)),
}


def _folders():
    """The folders of rules 2 and 3, in order."""
    here = os.path.dirname(os.path.abspath(__file__))
    return [here, os.path.normpath(os.path.join(here, "..", "..", ".."))]


def _candidates(variable, file_name):
    """Where the library is looked for: paths, then the name the system's
    search is asked for (None when the variable names the file)."""
    named = os.environ.get(variable)
    if named:
        return [named], None
    return [os.path.join(folder, file_name) for folder in _folders()], SYSTEM_NAMES[file_name]


def _open_library(path):
    return ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)


def _load(variable, file_name, what):
    """(where it was found, the library); MissingLibrary names every place."""
    places, system_name = _candidates(variable, file_name)
    for path in places:
        if os.path.isfile(path):
            if variable == "MACPAINT_MODULE":
                _preload_standins(os.path.dirname(path))
            try:
                return path, _open_library(path)
            except OSError as error:
                raise MissingLibrary(f"pillow_macpaint: cannot load the {what} {path}: {error}") from None
    looked = " and ".join(places)
    if system_name:
        try:
            return f"{system_name} (the system's library path)", _open_library(system_name)
        except OSError as error:
            looked += f", then for {system_name} on the system's library path ({error})"
    raise MissingLibrary(f"pillow_macpaint: the {what} was not found: looked for {looked}"
                         f" (set {variable} to the file)")


def _preload_standins(module_folder):
    """The stand-ins the module imports, from beside it or from the install's
    standin/lib; a host's own libraries on the system's path do otherwise."""
    for folder in (module_folder, os.path.join(module_folder, "..", "standin", "lib")):
        paths = [os.path.join(folder, name) for name in STANDIN_FILES]
        if all(os.path.isfile(path) for path in paths):
            for path in paths:
                _open_library(path)
            return


class Libraries:
    """The module's routine table and the finder's functions."""

    def __init__(self):
        self.module_path, module = _load("MACPAINT_MODULE", MODULE_FILE, "MacPaint reader module")
        self.finder_path, finder = _load("MACPAINT_FINDER", FINDER_FILE, "MacPaint finder library")
        try:
            get_rtns = module.VwGetRtns
        except AttributeError:
            raise MissingLibrary(f"pillow_macpaint: {self.module_path} has no VwGetRtns") from None
        get_rtns.argtypes = [ctypes.POINTER(P * RTN_TABLE_SLOTS), ctypes.c_uint16]
        get_rtns.restype = None
        table = (P * RTN_TABLE_SLOTS)()
        get_rtns(ctypes.byref(table), ROUTINE_TABLE_LEVEL)
        for slot, (name, kind) in ROUTINES.items():
            if not table[slot]:
                raise MissingLibrary(f"pillow_macpaint: {self.module_path}: the routine table has no {name}")
            setattr(self, name, kind(table[slot]))
        self._module = module

        for name, restype, argtypes in [
            ("mpfFind", P, [ctypes.c_char_p, ctypes.c_uint64, ctypes.c_uint32]),
            ("mpfRelease", None, [P]),
            ("mpfRecordOf", ctypes.POINTER(MpfRecord), [P]),
            ("mpfNote", ctypes.c_char_p, [P]),
            ("mpfWarningCount", ctypes.c_uint32, [P]),
            ("mpfWarning", ctypes.c_char_p, [P, ctypes.c_uint32]),
            ("mpfReport", ctypes.c_char_p, [P]),
            ("mpfOpenHostFile", P, [P, ctypes.c_uint32]),
            ("mpfCloseHostFile", None, [P]),
            ("mpfOpenContainer", P, [ctypes.c_char_p, ctypes.c_uint64]),
            ("mpfOpenAppleDouble", P, [ctypes.c_char_p, ctypes.c_uint64, ctypes.c_char_p, ctypes.c_uint64,
                                       ctypes.c_char_p]),
            ("mpfCloseContainer", None, [P]),
            ("mpfContainerKind", ctypes.c_char_p, [P]),
            ("mpfContainerKindCode", ctypes.c_uint32, [P]),
            ("mpfEntryCount", ctypes.c_uint32, [P]),
            ("mpfEntryAt", ctypes.POINTER(MpfEntry), [P, ctypes.c_uint32]),
            ("mpfEntryShownPath", ctypes.c_char_p, [P, ctypes.c_uint32]),
            ("mpfContainerMessageCount", ctypes.c_uint32, [P]),
            ("mpfContainerMessage", ctypes.c_char_p, [P, ctypes.c_uint32]),
        ]:
            try:
                function = getattr(finder, name)
            except AttributeError:
                raise MissingLibrary(f"pillow_macpaint: {self.finder_path} has no {name}: it is of another "
                                     "version than this package") from None
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)
        self._finder = finder


_libraries = None
_lock = threading.Lock()


def libraries():
    """The libraries, loaded on first use; MissingLibrary says which file."""
    global _libraries
    with _lock:
        if _libraries is None:
            _libraries = Libraries()
        return _libraries


def _text(raw):
    return raw.decode("mac_roman")


def describe(lib, found):
    """What the finder found, as Image.info entries: verdict, start, wrapper
    (with "macbinary": name, type, creator, fork lengths), packing, end, note
    (what was done, "" when nothing), warnings, notes (the note and the
    warnings, one a line), report (the finder's whole record as text)."""
    record = lib.mpfRecordOf(found).contents
    if record.recordBytes != ctypes.sizeof(MpfRecord):
        raise MissingLibrary(f"pillow_macpaint: the finder's record is {record.recordBytes} bytes, "
                             f"this package knows one of {ctypes.sizeof(MpfRecord)}: versions differ")
    info = {
        "verdict": VERDICTS.get(record.verdict, str(record.verdict)),
        "start": STARTS.get(record.start, str(record.start)),
        "wrapper": MACBINARY_VERSIONS.get(record.macBinaryVersion, "none"),
        "packing": PACKINGS.get(record.packing, str(record.packing)),
        "end": ENDS.get(record.end, str(record.end)),
        "note": lib.mpfNote(found).decode("utf-8", "replace"),
        "warnings": [lib.mpfWarning(found, i).decode("utf-8", "replace")
                     for i in range(lib.mpfWarningCount(found))],
        "report": lib.mpfReport(found).decode("utf-8", "replace"),
    }
    info["notes"] = ([info["note"]] if info["note"] else []) + info["warnings"]
    if record.macBinaryVersion:
        info["macbinary"] = {"name": _text(record.macBinaryName), "type": _text(record.macBinaryType),
                             "creator": _text(record.macBinaryCreator),
                             "data fork bytes": record.dataForkBytes,
                             "resource fork bytes": record.resourceForkBytes}
    if record.packing in (1, 2):
        info["lines crossing"] = record.linesCrossingStored
    if record.end == 1:
        info["cut line"] = record.cutLine
    if record.otherFormat:
        info["other format"] = record.otherFormat.decode("utf-8", "replace")
    return record.verdict, info


class Refused(ValueError):
    """The finder says the bytes are no MacPaint picture, or hold none."""


class Picture:
    """One picture found in a file: the bytes the finder examines (the file's
    own, or a container member's data fork) and what it found in them."""

    def __init__(self, data, info):
        self.data = data
        self.info = info

    @property
    def cut(self):
        return self.info["end"] == "cut"


def _refusal(verdict, info):
    """Why these bytes are no picture, or None when they hold one."""
    if verdict == MPF_VERDICT_REFUSE:
        return "not a MacPaint picture" + (f": {info['other format']}" if "other format" in info else "")
    if info["end"] == "empty":
        return "not a MacPaint picture: the file holds no picture data"
    return None


def _examined(lib, data):
    """(verdict, info) of one file's bytes."""
    found = lib.mpfFind(data, len(data), 0)
    if not found:
        raise MemoryError("pillow_macpaint: no memory to examine the file")
    try:
        return describe(lib, found)
    finally:
        lib.mpfRelease(found)


def _member_is_picture(entry, verdict, info):
    """A picture by its type, or by data that read cleanly as a whole picture."""
    if entry.dataForkBytes == 0 or _refusal(verdict, info):
        return False
    if entry.type == b"PNTG":
        return True
    return verdict == MPF_VERDICT_CONVERT and info["end"] == "whole" and info["packing"] in ("per line", "one stream")


def pictures(data, beside=None):
    """The pictures in a file's bytes, in the order the finder gives them: the
    file itself, or the pictures inside a container (BinHex, AppleSingle, a
    volume...). `beside` reads the file that an AppleDouble header describes
    (None: there is none to read). Refused when there is no picture."""
    lib = libraries()
    container = lib.mpfOpenContainer(data, len(data))
    if not container:
        raise MemoryError("pillow_macpaint: no memory to open the file")
    try:
        if lib.mpfContainerKindCode(container) == MPF_CONTAINER_APPLEDOUBLE:
            fork = beside() if beside else None
            if fork is None:
                raise Refused("not a MacPaint picture: an AppleDouble header, whose data fork is the file "
                              "beside it (NAME for ._NAME), which is not there")
            lib.mpfCloseContainer(container)
            container = lib.mpfOpenAppleDouble(data, len(data), fork, len(fork), None)
            if not container:
                raise MemoryError("pillow_macpaint: no memory to open the file")
        kind = lib.mpfContainerKind(container).decode("utf-8", "replace")
        if not kind:
            verdict, info = _examined(lib, data)
            why = _refusal(verdict, info)
            if why:
                raise Refused(why)
            return [Picture(data, info)]
        messages = [lib.mpfContainerMessage(container, i).decode("utf-8", "replace")
                    for i in range(lib.mpfContainerMessageCount(container))]
        found = []
        for index in range(lib.mpfEntryCount(container)):
            entry = lib.mpfEntryAt(container, index).contents
            member = ctypes.string_at(entry.dataFork, entry.dataForkBytes) if entry.dataForkBytes else b""
            verdict, info = _examined(lib, member)
            if _member_is_picture(entry, verdict, info):
                info.update({"container": kind, "member": lib.mpfEntryShownPath(container, index).decode("ascii"),
                             "container messages": messages})
                found.append(Picture(member, info))
        if not found:
            raise Refused(f"not a MacPaint picture: {kind} that holds none" +
                          "".join(f"; {message}" for message in messages))
        return found
    finally:
        lib.mpfCloseContainer(container)


def decode(data):
    """The picture in `data` (a file's bytes, or a member's from pictures()):
    its raster of 720 lines of 72 bytes, 1 bits black, and what the finder
    found. Refused when the finder refuses the bytes or finds no data."""
    lib = libraries()
    found = lib.mpfFind(data, len(data), 0)
    if not found:
        raise MemoryError("pillow_macpaint: no memory to examine the file")
    try:
        verdict, info = describe(lib, found)
        why = _refusal(verdict, info)
        if why:
            raise Refused(why)
        return _drive(lib, found), info
    finally:
        lib.mpfRelease(found)


def _drive(lib, found):
    """One straight decode of what the finder presents: VwAllocProc to
    VwFreeProc, every break answered 0."""
    lines = []
    state = {"ended": False, "header": None}

    def on_break(code, zero, user1, user2):
        if code == BREAK_END:
            state["ended"] = True
        return 0

    def on_section_kind(kind, zero1, zero2, user1, user2):
        pass

    def on_image_header(header, user1, user2):
        state["header"] = (header.contents.width, header.contents.height)

    def on_scan_line(line, user1, user2):
        if len(lines) < HEIGHT:
            lines.append(ctypes.string_at(line, LINE_BYTES))  # valid only now

    routines = [(SORTN_BREAK, BreakRtn(on_break)), (SORTN_SECTIONKIND, SectionKindRtn(on_section_kind)),
                (SORTN_IMAGEHEADER, ImageHeaderRtn(on_image_header)), (SORTN_SCANLINE, ScanLineRtn(on_scan_line))]
    host_file = lib.mpfOpenHostFile(found, MPF_PRESENT_AS_FOUND)
    proc = lib.allocProc()
    local = P()
    opened = False
    try:
        if not host_file or not proc:
            raise MemoryError("pillow_macpaint: the module or the finder has no memory for a document")
        lib.localUp(host_file, ctypes.byref(local), proc)
        if not local:
            raise MemoryError("pillow_macpaint: the module has no memory for the file")
        lib.setUser(0, 0, proc)
        for rtn_id, routine in routines:
            lib.setSoRtn(rtn_id, ctypes.cast(routine, P), proc)
        info = FilterInfo()
        status = lib.streamOpen(local, FILEID_MACPAINT, None, ctypes.byref(info), proc)
        if status != STATUS_OK:
            raise OSError(f"pillow_macpaint: the module refused to open the file: status {status}")
        opened = True
        lib.streamSection(local, proc)
        # Each call delivers at least one line, so 720 calls always suffice.
        for _ in range(HEIGHT):
            if state["ended"]:
                break
            lib.streamRead(local, proc)
    finally:
        if opened:
            lib.streamClose(local, proc)
        if local:
            back = P()
            lib.localDown(local, ctypes.byref(back))
        if proc:
            lib.freeProc(proc)
        if host_file:
            lib.mpfCloseHostFile(host_file)
    if state["header"] != (WIDTH, HEIGHT) or not state["ended"] or len(lines) != HEIGHT:
        raise OSError(f"pillow_macpaint: the module delivered {len(lines)} lines of {state['header']}")
    return b"".join(lines)
