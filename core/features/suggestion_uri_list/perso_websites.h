#pragma once

// The website suggestions of the internet account form: in a personal vault the list built into
// the application, in a professional vault the organisation's list (WebsiteConfig, read from the
// organisation's server).

#include "core/api/lockwren_pro_api/records/pro_data_records.h"
#include "core/utils/json_value.h"

#include <QString>

#include <string>
#include <vector>

namespace lockwren {

// The 185 built-in suggestions, made once at first use.
const std::vector<WebsiteConfig>& persoWebsites();

// "WebsiteConfig(name: <name>, url: <url>)".
std::string toString(const WebsiteConfig& website);
// {"name", "url"}.
Json toJson(const WebsiteConfig& website);

// The entries whose lower-cased name contains the lower-cased typed text, in list order.
std::vector<WebsiteConfig> matchingWebsites(const std::vector<WebsiteConfig>& websites, const QString& typed);

} // namespace lockwren
