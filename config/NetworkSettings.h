#pragma once
// The configuration keys of the network client, each declared once here
// with its type and default (section NETWORK, and the one key of
// ERROR_REPORT that the connection listener reads). Time-outs are in
// seconds.
//
// Three keys are read with the INI store's plain getters where they are
// used; their names and defaults stand here too. foundation/Environment reads
// NETWORK/DISKCACHE_PATH and NETWORK/DATASET_PERSISTENTS by name (it lies
// below this module) with the same defaults.

#include "config/HexNumber.h"
#include "config/IniParameter.h"

#include <cstdint>
#include <string>

// Main connection and switches.
inline const ini_parameters::IniParameter<bool> networkActiveKey("NETWORK/ACTIVE", false);
inline const ini_parameters::IniParameter<bool> networkHttpProtocolKey("NETWORK/HTTP_PROTOCOL", true);
inline const ini_parameters::IniParameter<bool> networkStatelessProtocolKey("NETWORK/STATELESS_PROTOCOL", true);
// The map server of a deployment; the project's own server listens on the
// loopback address.
inline const ini_parameters::IniParameter<std::string> networkServerNameKey(
    "NETWORK/SERVER_NAME", std::string("127.0.0.1"));
inline const ini_parameters::IniParameter<int> networkServerPortKey("NETWORK/SERVER_PORT", 4242);
inline const ini_parameters::IniParameter<std::string> networkLanguageIdKey("NETWORK/LANGUAGE_ID", std::string("DE"));
inline const ini_parameters::IniParameter<std::string> networkServerCollectionIdKey(
    "NETWORK/SERVER_COLLECTION_ID", std::string("default_collection"));
inline const ini_parameters::IniParameter<std::string> networkDiskCachePathKey(
    "NETWORK/DISKCACHE_PATH", std::string("netcache"));
inline const ini_parameters::IniParameter<std::string> networkDatasetPersistentsKey(
    "NETWORK/DATASET_PERSISTENTS", std::string("persistent"));

// A configured proxy: tried first only when both keys are present.
inline const ini_parameters::IniParameter<std::string> networkProxyServerNameKey(
    "NETWORK/PROXY_SERVER_NAME", std::string());
inline const ini_parameters::IniParameter<int> networkProxyServerPortKey("NETWORK/PROXY_SERVER_PORT", 0);

// Time-outs; a value of 0 or less is replaced by the default with a warning.
inline const ini_parameters::IniParameter<float> networkDefaultTimeoutKey("NETWORK/DEFAULT_TIMEOUT", 30.0f);
inline const ini_parameters::IniParameter<float> networkResourceListTimeoutKey(
    "NETWORK/PERSISTENT_RESOURCE_LIST_TIMEOUT", 30.0f);
inline const ini_parameters::IniParameter<float> networkResourceTimeoutKey(
    "NETWORK/PERSISTENT_RESOURCE_TIMEOUT", 300.0f);

// The overview map's connection (read only when OVERVIEW_ACTIVE is set).
inline const ini_parameters::IniParameter<bool> networkOverviewActiveKey("NETWORK/OVERVIEW_ACTIVE", false);
inline const ini_parameters::IniParameter<std::string> networkOverviewServerNameKey("NETWORK/OVERVIEW_SERVER_NAME");
inline const ini_parameters::IniParameter<int> networkOverviewServerPortKey("NETWORK/OVERVIEW_SERVER_PORT", 4242);
inline const ini_parameters::IniParameter<bool> networkOverviewHttpProtocolKey("NETWORK/OVERVIEW_HTTP_PROTOCOL", true);
inline const ini_parameters::IniParameter<bool> networkOverviewStatelessProtocolKey(
    "NETWORK/OVERVIEW_STATELESS_PROTOCOL", true);
inline const ini_parameters::IniParameter<std::string> networkOverviewCollectionIdKey(
    "NETWORK/OVERVIEW_SERVER_COLLECTION_ID");
inline const ini_parameters::IniParameter<std::string> networkOverviewLanguageIdKey(
    "NETWORK/OVERVIEW_LANGUAGE_ID", std::string("DE"));
inline const ini_parameters::IniParameter<std::string> networkOverviewDiskCachePathKey(
    "NETWORK/OVERVIEW_DISKCACHE_PATH");
inline const ini_parameters::IniParameter<std::string> networkOverviewDatasetPersistentsKey(
    "NETWORK/OVERVIEW_DATASET_PERSISTENTS");

// Read with the plain getters: the disk cache's limit in megabytes, the
// level from which eviction removes cells, the overview dataset's
// bounding-box file (its default is the reader's).
inline constexpr const char* kNetworkDiskCacheMaxSizeKey = "NETWORK/DISKCACHE_MAX_SIZE_IN_MB";
inline constexpr long long kNetworkDiskCacheMaxSizeDefault = 100;
inline constexpr const char* kNetworkDiskCacheMinLevelKey = "NETWORK/DISKCACHE_MIN_LEVEL";
inline constexpr int kNetworkDiskCacheMinLevelDefault = 6;
inline constexpr const char* kNetworkOverviewDatasetBbNameKey = "NETWORK/OVERVIEW_DATASET_BBNAME";

// Seconds between two connection-lost balloons.
inline const ini_parameters::IniParameter<unsigned int> errorReportMessageIntervalKey(
    "ERROR_REPORT/MESSAGE_INTERVAL", 300u);

// The key word with which the map server enciphers every resource body and
// the client deciphers it (the first cipher pair). Client and server must
// use the same value.
inline const ini_parameters::IniParameter<utils::HexNumber> networkResourceKeyWordKey(
    "NETWORK/RESOURCE_KEY_WORD", utils::HexNumber(0x6A09E667u));
// The largest size in megabytes to which a compressed resource body may
// inflate; a larger one is refused as malformed.
inline const ini_parameters::IniParameter<unsigned int> networkInflateLimitKey(
    "NETWORK/RESOURCE_INFLATE_LIMIT_IN_MB", 128u);

// The masks (exclusive-or) of the two words of a resource's 64-bit key where
// the disk cache stores it: its file names and index entries read back only
// with the pair that wrote them.
inline const ini_parameters::IniParameter<utils::HexNumber> networkIdentifierMaskLowKey(
    "NETWORK/IDENTIFIER_MASK_LOW", utils::HexNumber(0x3C6EF372u));
inline const ini_parameters::IniParameter<utils::HexNumber> networkIdentifierMaskHighKey(
    "NETWORK/IDENTIFIER_MASK_HIGH", utils::HexNumber(0xA54FF53Au));
