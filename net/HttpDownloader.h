#pragma once
// Downloads of single files over HTTP(S) into local files.
//
// HttpDownloader::download starts a transfer and returns at once. When the
// transfer ends, finishedListeners is emitted with success, the local file
// path and the address, in this order; progressListeners with bytes received
// and bytes expected (-1 when unknown) while it runs. Both are emitted on the
// thread that owns the downloader, from its event loop (the GUI thread in the
// program).
//
// HttpDownloaderQt works over QNetworkAccessManager. It accepts http and
// https addresses only; a transfer writes into a temporary file beside the
// target and replaces the target only when the whole body arrived with a
// success status, so a failed download leaves an older file untouched.
// Bodies larger than maximumBodySize fail.

#include "foundation/Callback.h"

#include <cstdint>
#include <memory>
#include <string>

class HttpDownloader {
public:
    virtual ~HttpDownloader() = default;

    // Starts downloading the address into the local file.
    virtual void download(const std::string& url, const std::string& localPath) = 0;
    // Aborts the running transfers; each reports failure.
    virtual void abort() = 0;

    Callback3<bool, std::string, std::string>::Signal finishedListeners;
    Callback2<std::int64_t, std::int64_t>::Signal progressListeners;
};

class HttpDownloaderQt : public HttpDownloader {
public:
    // maximumSpeed: bytes per second, 0 for no limit (kept for the proxy and
    // rate settings of the network client; not enforced yet).
    explicit HttpDownloaderQt(unsigned maximumSpeed = 0);
    ~HttpDownloaderQt() override;
    HttpDownloaderQt(const HttpDownloaderQt&) = delete;
    HttpDownloaderQt& operator=(const HttpDownloaderQt&) = delete;

    void download(const std::string& url, const std::string& localPath) override;
    void abort() override;

    static constexpr std::int64_t maximumBodySize = std::int64_t(512) << 20;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
