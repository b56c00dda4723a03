#pragma once
// The tokens of one GPS recording, in arrival order, owned. Every added
// token is announced by the change signal (no arguments); listeners read
// the newest with tokenAt(-1). Tokens stay for the life of the store.
//
// GUI thread only (the signal library is single-threaded).

#include "terrain/live/rtgps/GPSDataParser.h"

#include "foundation/Callback.h"

#include <memory>
#include <string>
#include <vector>

namespace rtgps {

class GPSDataToken;

class GPSTokenStore : public GPSTokenSink {
public:
    GPSTokenStore();
    ~GPSTokenStore() override;
    GPSTokenStore(const GPSTokenStore&) = delete;
    GPSTokenStore& operator=(const GPSTokenStore&) = delete;

    // Takes the token, appends it, then emits changed.
    void addToken(GPSDataToken* token) override;
    // A negative index counts from the end (-1 the newest); outside the
    // stored range none. outIndex (when given) receives the position found.
    GPSDataToken* tokenAt(int index, int* outIndex = nullptr) const;
    // The newest token of the sentence type, or none.
    GPSDataToken* findLastToken(const std::string& type) const;
    int size() const { return int(m_tokens.size()); }

    Callback0<void>::Signal changed;

private:
    std::vector<std::unique_ptr<GPSDataToken>> m_tokens;
};

} // namespace rtgps
