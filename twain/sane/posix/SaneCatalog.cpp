#include "twain/sane/posix/SaneCatalog.h"

#include "platform/DynamicLibrary.h"
#include "platform/Text.h"
#include "twain/sane/posix/SaneSource.h"
#include "twain/sane/posix/SaneSpareHelper.h"
#include "twain/UniqueSourceNames.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ini.h>
#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct SaneParse {
    SaneSettings settings;
    std::vector<std::string>* pErrors;
    std::string strPath;
};

bool ParseSwitch(const char* pszValue, bool& bValue)
{
    static const char* const kOn[] = {"on", "yes", "true", "1"};
    static const char* const kOff[] = {"off", "no", "false", "0"};
    for (const char* p : kOn) {
        if (EqualsNoCase(pszValue, p)) {
            bValue = true;
            return true;
        }
    }
    for (const char* p : kOff) {
        if (EqualsNoCase(pszValue, p)) {
            bValue = false;
            return true;
        }
    }
    return false;
}

// A number of seconds from pszMin to 3600 as milliseconds; anything else keeps nMs, with a note
// that says what pszKept keeps.
void ParseMilliseconds(SaneParse& parse, const char* pszKey, const char* pszValue, const char* pszMin,
                       const char* pszKept, int& nMs)
{
    char* pEnd = nullptr;
    errno = 0;
    double d = std::strtod(pszValue, &pEnd);
    if (pEnd == pszValue || *pEnd != '\0' || errno != 0 || !(d >= std::strtod(pszMin, nullptr) && d <= 3600)) {
        parse.pErrors->push_back(parse.strPath + ": [Sane] " + pszKey + "=" + pszValue +
                                 " is not a number of seconds from " + pszMin + " to 3600; " + pszKept + " " +
                                 std::to_string(nMs / 1000) + " s");
        return;
    }
    nMs = static_cast<int>(d * 1000 + 0.5);
}

int OnSaneValue(void* pUser, const char* pszSection, const char* pszKey, const char* pszValue)
{
    auto* parse = static_cast<SaneParse*>(pUser);
    if (pszKey == nullptr || pszValue == nullptr) {
        return 1;
    }
    if (EqualsNoCase(pszSection, "Sources") && EqualsNoCase(pszKey, "Sane")) {
        if (!ParseSwitch(pszValue, parse->settings.bEnabled)) {
            parse->pErrors->push_back(parse->strPath + ": [Sources] Sane=" + pszValue +
                                      " is not on or off; SANE stays on");
        }
        return 1;
    }
    if (std::strlen(pszSection) > 5 && EqualsNoCase(std::string_view(pszSection, 5), "Sane:")) {
        parse->settings.deviceOptions[pszSection + 5].emplace_back(pszKey, pszValue);
        return 1;
    }
    if (!EqualsNoCase(pszSection, "Sane")) {
        return 1;
    }
    if (EqualsNoCase(pszKey, "WatchdogSeconds")) {
        ParseMilliseconds(*parse, "WatchdogSeconds", pszValue, "0.1", "the watchdog keeps",
                          parse->settings.helper.nWatchdogMs);
    } else if (EqualsNoCase(pszKey, "OpenWatchdogSeconds")) {
        ParseMilliseconds(*parse, "OpenWatchdogSeconds", pszValue, "0.1", "the opening's watchdog keeps",
                          parse->settings.helper.nOpenWatchdogMs);
    } else if (EqualsNoCase(pszKey, "ListingReuseSeconds")) {
        ParseMilliseconds(*parse, "ListingReuseSeconds", pszValue, "0", "a listing stays reused for",
                          parse->settings.nListingReuseMs);
    } else if (EqualsNoCase(pszKey, "TestHang")) {
        parse->settings.helper.strTestHang = pszValue;
    }
    return 1;
}

// SANE probes every bus and network on each listing, which takes seconds on many systems, while
// the manager reads its sources at every listing and every request for the default source: a
// listing is reused for a short while by readings with the same SANE configuration.
//
// A device that stops answering (a network scanner, a frozen saned) holds its listing until the
// helper's watchdog ends it. So the listing runs on a thread of its own: a reading waits for the
// refresh only until kStaleWaitMs after the refresh's start and then answers the last complete
// listing of the same configuration, or none before the first; the refresh goes on, and its
// result serves later readings.
constexpr int kStaleWaitMs = 1500;

struct ListingCache {
    std::mutex lock;
    std::condition_variable changed;
    std::string strKey;  // of the last complete listing
    std::chrono::steady_clock::time_point made;
    std::vector<SaneDeviceEntry> devices;
    bool bValid = false;
    // The refresh at work, if any, and the outcome of the last one.
    std::thread refresher;
    bool bRefreshing = false;
    std::string strRefreshKey;
    std::chrono::steady_clock::time_point refreshStarted;
    CSaneHelperClient* pRefreshHelper = nullptr;
    unsigned nRefreshes = 0;  // finished ones
    bool bLastFailed = false;
    std::string strLastError;

    ~ListingCache()
    {
        // The library is being unloaded: a helper stuck in its driver is ended, not waited for.
        {
            std::lock_guard<std::mutex> guard(lock);
            if (pRefreshHelper != nullptr) {
                pRefreshHelper->Kill();
            }
        }
        if (refresher.joinable()) {
            refresher.join();
        }
    }
};

ListingCache& Cache()
{
    static ListingCache cache;
    return cache;
}

void RunRefresh(ListingCache& cache, SaneHelperSettings settings, std::string strKey)
{
    CSaneHelperClient helper(settings);
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        cache.pRefreshHelper = &helper;
    }
    std::vector<SaneDeviceEntry> devices;
    std::string strError;
    const bool bListed = helper.Start(strError) && helper.ListDevices(devices, strError);
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.pRefreshHelper = nullptr;
    if (bListed) {
        cache.strKey = strKey;
        cache.made = std::chrono::steady_clock::now();
        cache.devices = std::move(devices);
        cache.bValid = true;
    }
    cache.bLastFailed = !bListed;
    cache.strLastError = strError;
    cache.bRefreshing = false;
    ++cache.nRefreshes;
    cache.changed.notify_all();
}

// A listing that did not answer in time. SANE lists all its backends' devices in one call and
// does not say which of them holds it, so the note says "a device"; a request for a device that
// does not answer names it.
std::string StuckListingNote(bool bHaveListing)
{
    return "SANE's listing did not answer within " + std::to_string(kStaleWaitMs) +
           " ms: a device or its driver is not answering; " +
           (bHaveListing ? "the last complete listing is answered meanwhile"
                         : "no SANE device is listed until the listing completes");
}

// notes: what a reading should know (the listing that did not answer, or failed while an older
// one serves).
bool ListDevices(const SaneHelperSettings& settings, int nReuseMs, std::vector<SaneDeviceEntry>& devices,
                 std::vector<std::string>& notes, std::string& strError)
{
    const char* pszConfigDir = std::getenv("SANE_CONFIG_DIR");
    const std::string strKey =
        settings.strHelperPath + "\n" + (pszConfigDir != nullptr ? pszConfigDir : "") + "\n" + settings.strTestHang;
    ListingCache& cache = Cache();
    std::unique_lock<std::mutex> guard(cache.lock);
    const auto now = std::chrono::steady_clock::now();
    const bool bHaveListing = cache.bValid && cache.strKey == strKey;
    if (bHaveListing && now - cache.made < std::chrono::milliseconds(nReuseMs)) {
        devices = cache.devices;
        return true;
    }
    if (!cache.bRefreshing || cache.strRefreshKey != strKey) {
        // One refresh at a time: one of another configuration (tests change it) is waited for.
        cache.changed.wait(guard, [&] { return !cache.bRefreshing; });
        if (cache.refresher.joinable()) {
            cache.refresher.join();  // it has finished
        }
        cache.bRefreshing = true;
        cache.strRefreshKey = strKey;
        cache.refreshStarted = std::chrono::steady_clock::now();
        cache.refresher = std::thread(RunRefresh, std::ref(cache), settings, strKey);
    }
    const unsigned nRefreshes = cache.nRefreshes;
    auto done = [&] { return cache.nRefreshes != nRefreshes; };
    // Counted from the refresh's start: readings one after another (the manager's opening, then
    // a listing) are not held kStaleWaitMs each by the same stuck refresh.
    if (!cache.changed.wait_until(guard, cache.refreshStarted + std::chrono::milliseconds(kStaleWaitMs), done)) {
        // What is known meanwhile: the last complete listing, or none before the first.
        notes.push_back(StuckListingNote(bHaveListing));
        if (bHaveListing) {
            devices = cache.devices;
        }
        return true;
    }
    if (cache.bValid && cache.strKey == strKey && !cache.bLastFailed) {
        devices = cache.devices;
        return true;
    }
    if (bHaveListing && cache.bValid && cache.strKey == strKey) {
        // The device did not come back: its last complete listing still serves.
        notes.push_back("SANE's listing failed (" + cache.strLastError + "); the last complete listing is answered");
        devices = cache.devices;
        return true;
    }
    strError = cache.strLastError;
    return false;
}

}  // namespace

SaneSettings ReadSaneSettings(const std::string& strConfigPath, std::vector<std::string>& errors)
{
    SaneParse parse;
    parse.pErrors = &errors;
    parse.strPath = strConfigPath;
    // A missing file keeps the defaults; syntax errors are reported by the catalog's own reading.
    ini_parse(strConfigPath.c_str(), OnSaneValue, &parse);
    SaneSettings settings = parse.settings;
    // A helper that ends normally does so at once; one stuck in its driver gets little time.
    settings.helper.nCloseMs = std::min(settings.helper.nCloseMs, settings.helper.nWatchdogMs);
    // A helper started ahead is trusted as long as the listing that named its devices.
    settings.helper.nSpareMs = settings.nListingReuseMs;
    settings.helper.strHelperPath =
        GetModuleFolderOf(reinterpret_cast<const void*>(&AddSaneSources)) + kSaneHelperFileName;
    return settings;
}

std::string SaneFullName(const SaneDeviceEntry& device)
{
    std::string strName = device.strVendor;
    if (!device.strModel.empty()) {
        strName += (strName.empty() ? "" : " ") + device.strModel;
    }
    return strName.empty() ? device.strName : strName;
}

std::vector<std::string> MakeSaneProductNames(const std::vector<SaneDeviceEntry>& devices)
{
    std::vector<SourceNameParts> parts;
    for (const SaneDeviceEntry& d : devices) {
        parts.push_back({SaneFullName(d), d.strName});
    }
    return MakeUniqueSourceNames(parts);
}

std::size_t FindSaneDefaultDevice(const std::vector<SaneDeviceEntry>& devices, const std::string& strDefaultDevice)
{
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (!strDefaultDevice.empty() && devices[i].strName == strDefaultDevice) {
            return i;
        }
    }
    return 0;
}

std::size_t AddSaneSources(const std::string& strConfigPath, SourceCatalog& catalog)
{
    const std::size_t nBefore = catalog.sources.size();
    SaneSettings settings = ReadSaneSettings(strConfigPath, catalog.errors);
    if (!settings.bEnabled) {
        return nBefore;
    }
    std::vector<SaneDeviceEntry> devices;
    std::string strError;
    if (!ListDevices(settings.helper, settings.nListingReuseMs, devices, catalog.errors, strError)) {
        catalog.errors.push_back("SANE devices are not listed: " + strError);
        return nBefore;
    }
    if (devices.empty()) {
        return nBefore;
    }
    // In the order of their device names, so each keeps its product name while the others stay.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const SaneDeviceEntry& a, const SaneDeviceEntry& b) { return a.strName < b.strName; });
    SaneSpareHelper().Offer(settings.helper);  // for the first opening of a listed device
    const std::vector<std::string> names = MakeSaneProductNames(devices);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SaneSourceConfig config;
        config.strProductName = names[i];
        config.strFullName = SaneFullName(devices[i]);
        config.strDeviceName = devices[i].strName;
        config.strVendor = devices[i].strVendor;
        config.strModel = devices[i].strModel;
        config.helper = settings.helper;
        auto it = settings.deviceOptions.find(devices[i].strName);
        if (it != settings.deviceOptions.end()) {
            config.options = it->second;
        }
        catalog.sources.push_back(std::make_unique<CSaneSource>(std::move(config)));
    }
    const char* pszDefault = std::getenv("SANE_DEFAULT_DEVICE");
    return nBefore + FindSaneDefaultDevice(devices, pszDefault != nullptr ? pszDefault : "");
}
