/*
 * Sorts the decoded records into two groups: a refused record leaves only its name in the report,
 * and one that passes becomes a key in a batch. The store is first touched after the loop, so an
 * exception while reading, decoding or checking leaves it unchanged.
 */
#include "app/profiles/exchange_import.h"

#include <utility>

#include "app/profiles/exchange_io.h"
#include "app/profiles/profile_store.h"

namespace levrix {

ImportReport importExchangeFile(SettingsStore& store, const std::string& path,
                                const std::function<void(std::size_t, std::size_t)>& progress) {
    std::vector<ExchangeRecord> records = decodeExchangeFile(readWholeFile(path));
    const std::size_t total = records.size();
    const bool reports = progress && total >= kImportProgressStep;

    ImportReport report;
    std::vector<StoredKey> keys;
    keys.reserve(total);
    for (std::size_t i = 0; i < total; ++i) {
        // With 2500 records this reports at 1000 and 2000, and the call after the write reports
        // 2500. With exactly 1000 only that last call happens, since i ends at 999.
        if (reports && i > 0 && i % kImportProgressStep == 0) {
            progress(i, total);
        }
        ExchangeRecord& r = records[i];
        switch (checkImportRecord(r)) {
            case ImportRefusal::Incomplete:
                report.incomplete.push_back(std::move(r.name));
                continue;
            case ImportRefusal::Name:
                report.badNames.push_back(std::move(r.name));
                continue;
            case ImportRefusal::Value:
                report.badValues.push_back(std::move(r.name));
                continue;
            case ImportRefusal::None:
                break;
        }
        StoredKey key{profiles::profilePath(r.name), {}};
        key.values.reserve(kExchangeValueOrder.size());
        for (std::size_t v = 0; v < kExchangeValueOrder.size(); ++v) {
            key.values.push_back({std::string(kExchangeValueOrder[v]), std::move(r.values[v])});
        }
        keys.push_back(std::move(key));
    }
    // Frees the leftover texts before the write; total was taken earlier, so the last report still
    // has the full count.
    records.clear();
    store.writeKeys(keys);
    report.stored = keys.size();
    if (reports) {
        progress(total, total);
    }
    return report;
}

}  // namespace levrix
