#pragma once
// Something that tries one way of reaching a server (directly or through a
// proxy): the connection dialog calls run when the user retries an attempt
// or enters a new proxy.

struct ProxySetting;

class ConnectionInitializer {
public:
    virtual ~ConnectionInitializer() = default;
    // True when the connection or download through that way succeeded.
    virtual bool run(const ProxySetting& way) = 0;
};
