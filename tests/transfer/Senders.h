// Senders for the network tests: curl (a real HTTP/1.1 client, as the phone), python3's
// http.client, and transfer_tool.py's raw socket for what no client sends on purpose.
#pragma once

#include "TransferFixtures.h"

#include "transfer/ProjectReceiver.h"
#include "transfer/Receiver.h"


namespace quillmere::transferfixtures
{

struct Answer
{
    int status = 0;
    nlohmann::json body;
    std::string raw;
};

// curl never uses a proxy here: the environment's would take the request off the machine.
inline std::string curl()
{
    return "curl --noproxy '*' -s -S --max-time 30 ";
}

inline Answer answerFrom (const std::string& output)
{
    Answer answer;
    answer.raw = output;
    const auto split = output.rfind ('\n');
    if (split == std::string::npos)
        return answer;
    answer.status = std::atoi (output.c_str() + split + 1);
    answer.body = nlohmann::json::parse (output.substr (0, split), nullptr, false);
    return answer;
}

inline std::string urlOf (const tsl::Session& session, const std::string& tail = {})
{
    return "http://" + session.interfaceAddress + ":" + std::to_string (session.port) + "/v1/session/" + session.id + tail;
}

inline Answer curlGet (const std::string& url, const std::string& authorization)
{
    return answerFrom (textFrom (curl() + "-o - -w '\\n%{http_code}' -H " + shellQuoted ("Authorization: " + authorization) + " "
                                 + shellQuoted (url)));
}

inline Answer curlGet (const tsl::Session& session)
{
    return curlGet (urlOf (session), "Bearer " + session.token);
}

inline std::string base64Of (const std::string& text)
{
    return juce::Base64::toBase64 (text.data(), text.size()).toStdString();
}

inline Answer curlPost (const tsl::Session& session, const fs::path& body, const std::string& manifestJson,
                        const std::string& extraHeaders = {})
{
    return answerFrom (textFrom (curl() + "-o - -w '\\n%{http_code}' -H " + shellQuoted ("Authorization: Bearer " + session.token)
                                 + " -H " + shellQuoted ("X-TSL-Manifest: " + base64Of (manifestJson)) + " " + extraHeaders
                                 + " -H 'Content-Type: application/octet-stream' --data-binary @" + shellQuoted (body) + " "
                                 + shellQuoted (urlOf (session, "/artifact"))));
}

inline nlohmann::json manifestJsonOf (const tsl::Manifest& manifest)
{
    return nlohmann::json::parse (manifest.toJson().dump());
}

// transfer_tool.py send: a raw request; `spec` gets host and port from the session.
inline nlohmann::json rawSend (const tsl::Session& session, nlohmann::json spec)
{
    spec["host"] = session.interfaceAddress;
    spec["port"] = session.port;
    return toolJson ("send " + shellQuoted (spec.dump()));
}

inline std::string headFor (const tsl::Session& session, const std::string& requestLine, const std::string& headers)
{
    return requestLine + "\r\nHost: " + session.interfaceAddress + "\r\n" + headers + "\r\n";
}

// The receiver's incoming files: none must remain after any request.
inline std::vector<fs::path> incomingFiles()
{
    std::vector<fs::path> files;
    const auto temporary = fs::temp_directory_path();
    for (const auto& entry : fs::recursive_directory_iterator (temporary))
        if (entry.path().extension() == ".incoming")
            files.push_back (entry.path());
    return files;
}

} // namespace quillmere::transferfixtures
