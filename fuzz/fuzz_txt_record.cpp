// TXT record data from the network. Every entry has a non-empty key without "=", no two keys are equal
// without regard to ASCII case, and writing the entries out again as a record splits back to the same entries.
#include "Platform/Bonjour/TxtRecord.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entries = platform::bonjour::splitTxtRecord({data, size});
    std::vector<std::uint8_t> again;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.key.empty() || e.key.find('=') != std::string::npos)
            std::abort();
        for (std::size_t j = 0; j < i; ++j) {
            const auto& k = entries[j].key;
            if (k.size() == e.key.size() && std::equal(k.begin(), k.end(), e.key.begin(), [](char a, char b) {
                    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
                    return lower(a) == lower(b);
                }))
                std::abort();
        }
        // "k" and "k=" both split to an empty value; writing the shorter form never outgrows the source string.
        const std::size_t length = e.key.size() + (e.value.empty() ? 0 : 1 + e.value.size());
        if (length > 255)
            std::abort();
        again.push_back(static_cast<std::uint8_t>(length));
        again.insert(again.end(), e.key.begin(), e.key.end());
        if (!e.value.empty()) {
            again.push_back('=');
            again.insert(again.end(), e.value.begin(), e.value.end());
        }
    }
    if (again.size() > size || platform::bonjour::splitTxtRecord(again) != entries)
        std::abort();
    return 0;
}
