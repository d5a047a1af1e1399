// SPDX-License-Identifier: MIT
// What DllRegisterServer writes and DllUnregisterServer removes, and nothing
// else:
//  - the codec's own keys, created and deleted whole: HKCR\CLSID\{decoder}
//    (the WIC decoder's values, InprocServer32, Formats, Patterns) and its
//    entry under the WIC decoder category, HKCR\CLSID\{category}\Instance;
//  - for Explorer, values that other software may own as well (the photo
//    thumbnail provider for the extensions, their content and perceived type,
//    their kind): each written only where no value stands yet, removed only
//    while it still holds what the codec wrote, and a key that the removal
//    leaves empty goes with it.
#include <array>
#include <cwchar>
#include <string>

#include <shlobj.h>

#include "libraries.h"
#include "wic_codec.h"

namespace wic {

namespace {

#define WIDE_(text)   L##text
#define WIDE(text)    WIDE_(text)
#define DECODER_CLSID L"{FF9489B8-6A27-48CC-852E-D3DB6313369A}"
const wchar_t *const kClsidKey = L"CLSID\\" DECODER_CLSID;
const wchar_t *const kInstanceKey =
    L"CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance\\" DECODER_CLSID;
const wchar_t *const kFriendlyName = L"MacPaint Decoder";

// The photo thumbnail provider, under the thumbnail handler's shell extension id.
const wchar_t *const kThumbnailHandlerKey = L"ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}";
const wchar_t *const kPhotoThumbnailProvider = L"{C7657C4A-9F68-40FA-A4DF-96BC08EB3551}";
const wchar_t *const kKindMapKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap";
const std::array<const wchar_t *, 3> kExtensions = {L".mac", L".pntg", L".pnt"};

LSTATUS setValue(HKEY key, const wchar_t *name, DWORD type, const void *data, size_t bytes) {
    return RegSetValueExW(key, name, 0, type, static_cast<const BYTE *>(data), static_cast<DWORD>(bytes));
}

LSTATUS setString(HKEY key, const wchar_t *name, const std::wstring &text) {
    return setValue(key, name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

LSTATUS setDword(HKEY key, const wchar_t *name, DWORD number) {
    return setValue(key, name, REG_DWORD, &number, sizeof number);
}

// A key of the codec's own, created (with the keys above it) or opened.
class OwnKey {
  public:
    OwnKey(HKEY root, const std::wstring &path) {
        status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    }
    OwnKey(const OwnKey &) = delete;
    OwnKey &operator=(const OwnKey &) = delete;
    ~OwnKey() {
        if (status == ERROR_SUCCESS)
            RegCloseKey(key);
    }
    // Records the first failure of a write, so that a list of writes reads as one.
    void string(const wchar_t *name, const std::wstring &text) {
        keep(status == ERROR_SUCCESS ? setString(key, name, text) : status);
    }
    void dword(const wchar_t *name, DWORD number) {
        keep(status == ERROR_SUCCESS ? setDword(key, name, number) : status);
    }
    void binary(const wchar_t *name, const BYTE *data, DWORD bytes) {
        keep(status == ERROR_SUCCESS ? setValue(key, name, REG_BINARY, data, bytes) : status);
    }
    LSTATUS result() const { return failure != ERROR_SUCCESS ? failure : status; }

  private:
    void keep(LSTATUS outcome) {
        if (failure == ERROR_SUCCESS)
            failure = outcome;
    }
    HKEY key = nullptr;
    LSTATUS status;
    LSTATUS failure = ERROR_SUCCESS;
};

std::wstring guidText(const GUID &guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring selfPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(selfModule, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return L"";
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

LSTATUS writeOwnKeys(const Libraries &lib) {
    std::wstring path = selfPath();
    if (path.empty())
        return static_cast<LSTATUS>(GetLastError());
    LSTATUS status = ERROR_SUCCESS;
    auto keep = [&status](LSTATUS outcome) {
        if (status == ERROR_SUCCESS)
            status = outcome;
    };
    {
        OwnKey key(HKEY_CLASSES_ROOT, kClsidKey);
        key.string(nullptr, kFriendlyName);
        key.string(L"FriendlyName", kFriendlyName);
        key.string(L"Author", WIDE(MACPAINT_WIC_AUTHOR));
        key.string(L"Vendor", guidText(kVendor));
        key.string(L"Version", WIDE(MACPAINT_WIC_VERSION));
        key.string(L"SpecVersion", L"1.0.0.0");
        key.string(L"ContainerFormat", guidText(kContainerFormat));
        key.string(L"FileExtensions", L".mac,.pntg,.pnt");
        key.string(L"MimeTypes", L"image/x-macpaint");
        key.dword(L"SupportAnimation", 0);
        key.dword(L"SupportChromaKey", 0);
        key.dword(L"SupportLossless", 1);
        key.dword(L"SupportMultiframe", 0);
        keep(key.result());
    }
    {
        OwnKey key(HKEY_CLASSES_ROOT, std::wstring(kClsidKey) + L"\\InprocServer32");
        key.string(nullptr, path);
        key.string(L"ThreadingModel", L"Both");
        keep(key.result());
    }
    {
        OwnKey key(HKEY_CLASSES_ROOT,
                   std::wstring(kClsidKey) + L"\\Formats\\" + guidText(GUID_WICPixelFormatBlackWhite));
        keep(key.result());
    }
    // Named 0, 1, ... as WIC opens them, in the finder's order.
    for (uint32_t i = 0; const MpfStartPattern *p = lib.startPatternAt(i); i++) {
        OwnKey key(HKEY_CLASSES_ROOT, std::wstring(kClsidKey) + L"\\Patterns\\" + std::to_wstring(i));
        key.dword(L"Position", p->offset);
        key.dword(L"Length", p->length);
        key.binary(L"Pattern", p->bytes, p->length);
        key.binary(L"Mask", p->mask, p->length);
        key.dword(L"EndOfStream", 0);
        keep(key.result());
    }
    {
        OwnKey key(HKEY_CLASSES_ROOT, kInstanceKey);
        key.string(L"CLSID", DECODER_CLSID);
        key.string(L"FriendlyName", kFriendlyName);
        keep(key.result());
    }
    return status;
}

// A value that other software may own too: `key` below `root`, value `name`
// (null for the key's default value), text `text`.
struct SharedValue {
    HKEY root;
    std::wstring key;
    const wchar_t *name;
    std::wstring text;
};

template <typename Visit> void forEachSharedValue(Visit visit) {
    for (const wchar_t *extension : kExtensions) {
        std::wstring key = extension;
        visit(SharedValue{HKEY_CLASSES_ROOT, key + L"\\" + kThumbnailHandlerKey, nullptr,
                          kPhotoThumbnailProvider});
        visit(SharedValue{HKEY_CLASSES_ROOT, key, L"Content Type", L"image/x-macpaint"});
        visit(SharedValue{HKEY_CLASSES_ROOT, key, L"PerceivedType", L"image"});
        visit(SharedValue{HKEY_LOCAL_MACHINE, kKindMapKey, extension, L"picture"});
    }
}

bool valueExists(HKEY root, const std::wstring &key, const wchar_t *name) {
    return RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool valueHolds(HKEY root, const std::wstring &key, const wchar_t *name, const std::wstring &text) {
    wchar_t stored[128] = {};
    DWORD bytes = sizeof stored;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, stored, &bytes) != ERROR_SUCCESS)
        return false;
    return _wcsicmp(stored, text.c_str()) == 0;
}

LSTATUS writeSharedValue(const SharedValue &v) {
    if (valueExists(v.root, v.key, v.name))
        return ERROR_SUCCESS; // another program's, or ours from before: left as it is
    OwnKey key(v.root, v.key);
    key.string(v.name, v.text);
    return key.result();
}

bool keyIsEmpty(HKEY root, const std::wstring &path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0, values = 0;
    LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                      nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// Deletes `path` and then each key above it, up to `stop` levels, while each
// is left empty.
void pruneEmpty(HKEY root, std::wstring path, int levels) {
    for (int level = 0; level < levels && keyIsEmpty(root, path); level++) {
        RegDeleteKeyW(root, path.c_str());
        size_t slash = path.find_last_of(L'\\');
        if (slash == std::wstring::npos)
            break;
        path.resize(slash);
    }
}

void removeSharedValue(const SharedValue &v) {
    if (!valueHolds(v.root, v.key, v.name, v.text))
        return;
    RegDeleteKeyValueW(v.root, v.key.c_str(), v.name);
    // ShellEx\{handler} below the extension, then ShellEx, then the
    // extension's key; never KindMap, which belongs to the system.
    if (v.root == HKEY_CLASSES_ROOT)
        pruneEmpty(v.root, v.key, v.name ? 1 : 3);
}

LSTATUS deleteTree(HKEY root, const wchar_t *path) {
    LSTATUS status = RegDeleteTreeW(root, path);
    if (status == ERROR_SUCCESS)
        status = RegDeleteKeyW(root, path);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

} // namespace

HRESULT unregisterCodec() {
    LSTATUS status = deleteTree(HKEY_CLASSES_ROOT, kInstanceKey);
    LSTATUS clsid = deleteTree(HKEY_CLASSES_ROOT, kClsidKey);
    if (status == ERROR_SUCCESS)
        status = clsid;
    forEachSharedValue(removeSharedValue);
    // Explorer drops the thumbnails it cached for the extensions.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return HRESULT_FROM_WIN32(status);
}

HRESULT registerCodec() {
    // A codec that cannot load the module and the finder beside it would be
    // registered only to fail every decode: registration fails instead, and
    // says which.
    HRESULT loadFailure = S_OK;
    const Libraries *lib = libraries(&loadFailure);
    if (!lib) {
        reportLoadFailure(loadFailure);
        return loadFailure;
    }
    LSTATUS status = writeOwnKeys(*lib);
    forEachSharedValue([&status](const SharedValue &v) {
        if (status == ERROR_SUCCESS)
            status = writeSharedValue(v);
    });
    if (status != ERROR_SUCCESS) {
        unregisterCodec(); // no half registration
        return HRESULT_FROM_WIN32(status);
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return S_OK;
}

} // namespace wic
