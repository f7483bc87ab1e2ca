#pragma once

// Fixtures shared by the view tests and the screenshot program: an environment with a given list whose
// discovery never runs, disks, and a desktop opener that records what it was asked to open.

#include "Vantorix_Manager/Model/ManagerEnvironment.hpp"

#include <boost/asio/io_context.hpp>

#include "NvrAPI/DiskInfo.hpp"
#include "Platform/Desktop/UrlOpener.hpp"

#include <QTextDocument>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace view_testing {

// Owns the environment and the idle executor its discovery task waits on.
struct EnvironmentFixture {
    explicit EnvironmentFixture(std::vector<nvr::StorageServerDescriptor> list) {
        manager::ManagerEnvironment::Dependencies d;
        d.makeDaemonService = [](std::int64_t) -> std::shared_ptr<nvr::OldHttpService> { return nullptr; };
        d.shutdownService = [](std::shared_ptr<nvr::OldHttpService>) -> asio::awaitable<void> { co_return; };
        d.loadDescriptors = [list] { return list; };
        d.makeProbe = [] {
            return manager::DaemonStatusProbe(
                [] { return std::shared_ptr<nvr::ClassicBonjourScanner>(); },
                manager::MachineIdentity{[] { return std::string("Desk"); }, [](std::string_view) { return false; }});
        };
        // Never run: the views under test see only the list and the selection.
        d.mainExecutor = idle.get_executor();
        environment = std::make_unique<manager::ManagerEnvironment>(std::move(d));
    }

    asio::io_context idle;
    std::unique_ptr<manager::ManagerEnvironment> environment;
};

inline nvr::StorageServerDescriptor entry(const char* id, const char* name, bool isLocalhost) {
    return {
        *platform::Uuid::parse(id), name, isLocalhost ? "127.0.0.1" : "192.168.1.20", 12543, std::nullopt, isLocalhost};
}

inline constexpr const char* localID = "00000000-0000-0000-0000-00000000C0CA";
inline constexpr const char* studioID = "5B1D8E0A-9C3F-4E21-8A77-2F0C6D9B1E01";
inline constexpr const char* officeID = "A0C4F7E2-1B6D-4C58-9E13-7D2A5B8F3C02";

inline nvr::DiskInfo disk(std::string id, std::string label, bool isEnabled) {
    nvr::DiskInfo d;
    d.id = std::move(id);
    d.label = std::move(label);
    d.mountPath = "/media/" + d.label;
    d.capacityBytes = 4'000'000'000'000;
    d.freeBytes = 1'500'000'000'000;
    d.isEnabled = isEnabled;
    return d;
}

// Two disks as a status document reports them: one records and knows its footage, one is paused and new.
inline std::vector<nvr::DiskInfo> twoDisks() {
    auto archive = disk("disk-a", "Archive", true);
    archive.bytesStored = 812'000'000'000;
    archive.oldestSegmentMs = 1'700'000'000'000;
    archive.newestSegmentMs = 1'700'000'000'000 + (3 * 24 + 4) * 3'600'000LL;
    auto spare = disk("disk-b", "Spare", false);
    spare.freeBytes = spare.capacityBytes;
    return {archive, spare};
}

// Nine disks as a larger recorder lists them, short and long labels mixed; every other one records.
inline std::vector<nvr::DiskInfo> nineDisks() {
    const char* const labels[] = {"Recordings A",  "Backup",        "Spare",       "Recordings B", "Archive North",
                                  "Archive South", "Car Park East", "Loading Bay", "Offsite Copy"};
    std::vector<nvr::DiskInfo> disks;
    for (int i = 0; i < 9; ++i) {
        auto d = disk("disk-" + std::to_string(i), labels[i], i % 2 == 0);
        d.bytesStored = 812'000'000'000 + i * 1'000'000'000LL;
        d.oldestSegmentMs = 1'700'000'000'000;
        d.newestSegmentMs = 1'700'000'000'000 + (3 * 24 + 4) * 3'600'000LL;
        disks.push_back(d);
    }
    return disks;
}

// Disks of a pebibyte each, nearly empty, with 838 TiB of footage over 12,344 days: the widest numbers the table
// shows ("1,023.18 TB free").
inline std::vector<nvr::DiskInfo> petabyteDisks() {
    constexpr std::int64_t tebibyte = 1LL << 40;
    auto disks = twoDisks();
    for (auto& d : disks) {
        d.capacityBytes = 1024 * tebibyte;
        d.freeBytes = d.capacityBytes - tebibyte * 82 / 100;
        d.bytesStored = tebibyte * 83845 / 100;
        d.oldestSegmentMs = 1'000'000'000'000;
        d.newestSegmentMs = 1'000'000'000'000 + (12'344LL * 24 + 5) * 3'600'000LL;
    }
    return disks;
}

// What a tool tip shows: Qt renders a tool tip as rich text exactly when it might be rich text.
inline QString shownToolTip(const QString& tip) {
    QTextDocument document;
    if (Qt::mightBeRichText(tip))
        document.setHtml(tip);
    else
        document.setPlainText(tip);
    return document.toPlainText();
}

class RecordingOpener final : public platform::desktop::UrlOpener {
public:
    bool openUrl(const QUrl& url) override {
        urls.push_back(url);
        return accepts;
    }
    bool openFile(const std::filesystem::path& file) override {
        files.push_back(file);
        return accepts;
    }
    bool accepts = true; // whether an application took what was opened
    std::vector<QUrl> urls;
    std::vector<std::filesystem::path> files;
};

} // namespace view_testing
