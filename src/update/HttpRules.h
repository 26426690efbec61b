// The rules every HTTP transfer of ours follows, on libcurl's easy handle.
#pragma once

#include <curl/curl.h>

#include <string>

namespace update {

// Only http and https (redirects too, at most 10), no signals, the proxy given (empty: none, and
// none from the environment either), and a time limit for the connection.
inline void ApplyHttpRules(CURL* curl, const std::string& proxy, long connectTimeoutSeconds)
{
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
}

} // namespace update
