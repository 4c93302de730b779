// TwHttpRequest: the request JSON, its error messages, and what each option
// does to the request on the wire and to the answer.
#include "support/OptionRequests.h"
#include "support/RequestChecks.h"
#include "support/Servers.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <string>

#include <sys/stat.h>

using namespace tw_test;
using nlohmann::json;

namespace {

const std::string PARSE_ERROR = "Error parsing the request JSON: ";

std::string nested(int levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// The same credentials as /basic; without them the API answers 403.
void addForbiddenRoute(httplib::Server& server) {
    server.Get("/forbidden", [](const httplib::Request& request, httplib::Response& response) {
        const std::string expected = "Basic " + base64Encode(std::string(BASIC_USER) + ":" + BASIC_PASSWORD);
        response.status = request.get_header_value("Authorization") == expected ? 200 : 403;
    });
}

}  // namespace

TEST(HttpRequest, BadRequestJsonFailsBeforeAnythingIsSent) {
    const RawServer server(httpResponse(200, "sent"));
    const std::string url = server.url("/");
    const TempDir directory;
    const std::string fifo = directory.path() + "/fifo.pem";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string readable = directory.write("in.txt", "in");
    const std::string output = directory.path() + "/out";
    const std::string overLong(9'000'000, 'x');
    const std::string smuggled = "GET /poison HTTP/1.1\r\nHost: x\r\n\r\n";
    const auto pooledPost = [&](json headers) {
        return json{{"url", url}, {"method", "POST"}, {"reuseConnections", true}, {"headers", headers},
                    {"body", smuggled}}.dump();
    };
    const auto with = [&url](json extra) {
        extra["url"] = url;
        return extra.dump();
    };
    const std::string kinds = "Request option ";
    const struct {
        std::string requestJson;  // "<null>" passes NULL
        std::string message;      // a prefix when it ends in ": " or is libcurl's
    } cases[] = {
        {"<null>", "Argument must not be null: requestJson."},
        {"", PARSE_ERROR},
        {R"({"url":)", PARSE_ERROR},
        {R"({"url":"x"} x)", PARSE_ERROR},
        {R"({"url":"x","headers":)" + nested(1000) + "}", PARSE_ERROR},
        {R"({"url":"x","headers":)" + nested(999) + "}", kinds + "headers must be an object."},
        {"[]", "The request JSON must be an object."},
        {R"("x")", "The request JSON must be an object."},
        {with({{"timeout", 300}}), "Unknown request option: timeout."},
        {R"({"method":"GET"})", "Request option url is required."},
        {with({{"timeoutMs", -1}}), kinds + "timeoutMs must be a non-negative integer."},
        {with({{"connectTimeoutMs", "5"}}), kinds + "connectTimeoutMs must be a non-negative integer."},
        {with({{"maxRedirects", 1.5}}), kinds + "maxRedirects must be a non-negative integer."},
        {with({{"maxRedirects", 1e300}}), kinds + "maxRedirects must be a non-negative integer."},
        {with({{"timeoutMs", -0.5}}), kinds + "timeoutMs must be a non-negative integer."},
        {with({{"maxBodyBytes", 0}}), kinds + "maxBodyBytes must be a positive integer."},
        {with({{"maxBodyBytes", -1}}), kinds + "maxBodyBytes must be a positive integer."},
        {with({{"maxBodyBytes", 0.5}}), kinds + "maxBodyBytes must be a positive integer."},
        {with({{"maxBodyBytes", "1"}}), kinds + "maxBodyBytes must be a positive integer."},
        // libcurl would read these as C strings, cut at the zero byte.
        {R"({"url":")" + url + R"(\u0000/other"})", kinds + "url must not contain zero bytes."},
        {with({{"bodyBase64", std::string("QUJD\0!!!", 8)}}), kinds + "bodyBase64 must not contain zero bytes."},
        {with({{"proxy", std::string("\0http://127.0.0.1:1", 19)}}), kinds + "proxy must not contain zero bytes."},
        {with({{"caBundle", std::string("system\0", 7)}}), kinds + "caBundle must not contain zero bytes."},
        {with({{"username", std::string("ann\0", 4)}, {"password", "pw"}}),
         kinds + "username must not contain zero bytes."},
        {with({{"password", std::string("pw\0", 3)}}), kinds + "password must not contain zero bytes."},
        {with({{"method", std::string("GET\0\r\nX: 1", 10)}}), UNSAFE_HEADER},
        {with({{"caBundle", fifo}}), kinds + R"(caBundle must be a file name or "system".)"},
        {with({{"caBundle", directory.path()}}), kinds + R"(caBundle must be a file name or "system".)"},
        // libcurl 7.88 would drop such a proxy only when the transfer starts, and go around it.
        {with({{"proxy", "http://a%0ab:c@127.0.0.1:1"}}),
         kinds + "proxy must be a URL without control characters in its user name or password."},
        {with({{"proxy", "http://ab:c%00@127.0.0.1:1"}}),
         kinds + "proxy must be a URL without control characters in its user name or password."},
        {with({{"proxy", overLong}}), VALUE_REFUSED_PREFIX + "proxy: "},
        {with({{"caBundle", overLong}}), VALUE_REFUSED_PREFIX + "caBundle: "},
        {with({{"username", overLong}, {"password", "pw"}}), VALUE_REFUSED_PREFIX + "username: "},
        {with({{"username", "ann\r\nX-Injected: yes"}, {"password", "pw"}}), UNSAFE_USERNAME},
        // With the pool on, a name that libcurl takes for framing would let
        // the body through unframed, as a request of its own.
        {pooledPost({{"Content-Length;", nullptr}}), BAD_HEADER_NAME},
        {pooledPost({{"Content-Length:0", ""}}), BAD_HEADER_NAME},
        {pooledPost({{"Content-Length:", ""}}), BAD_HEADER_NAME},
        {R"({"url":5})", kinds + "url must be a string."},
        {with({{"method", nullptr}}), kinds + "method must be a string."},
        {with({{"body", 1}}), kinds + "body must be a string."},
        {with({{"password", false}}), kinds + "password must be a string."},
        {with({{"proxy", json::array()}}), kinds + "proxy must be a string."},
        {with({{"headers", json::array()}}), kinds + "headers must be an object."},
        {with({{"verifyCertificates", 1}}), kinds + "verifyCertificates must be a boolean."},
        {with({{"reuseConnections", "yes"}}), kinds + "reuseConnections must be a boolean."},
        {with({{"auth", "ntlm"}}), kinds + R"(auth must be "any", "basic" or "digest".)"},
        {with({{"responseEncoding", 6}}),
         kinds + R"(responseEncoding must be one of "raw", "base64", "decimalSpaces", "decimalCommas", )"
                 R"("hexSpaces", "hexCommas" or an integer from 0 to 5.)"},
        {with({{"caBundle", ""}}), kinds + R"(caBundle must be a file name or "system".)"},
        {with({{"body", "a"}, {"bodyBase64", "YQ=="}}), kinds + "bodyBase64 must be absent when body is given."},
        {with({{"bodyFile", readable}, {"body", ""}}),
         kinds + "bodyFile must be absent when body or bodyBase64 is given."},
        {with({{"bodyBase64", ""}, {"bodyFile", readable}}),
         kinds + "bodyFile must be absent when body or bodyBase64 is given."},
        {with({{"outputFile", output}, {"responseEncoding", "base64"}}),
         kinds + R"(responseEncoding must be "raw" when outputFile is given.)"},
        {with({{"bodyFile", std::string("in\0", 3)}}), kinds + "bodyFile must not contain zero bytes."},
        {with({{"outputFile", output + std::string("\0x", 2)}}), kinds + "outputFile must not contain zero bytes."},
        {with({{"outputFile", 1}}), kinds + "outputFile must be a string."},
        // Files are opened after every option is read, before anything is sent.
        {with({{"bodyFile", directory.path() + "/none"}}), BODY_FILE_UNREADABLE},
        {with({{"bodyFile", fifo}}), BODY_FILE_UNREADABLE},
        {with({{"bodyFile", directory.path()}}), BODY_FILE_UNREADABLE},
        {with({{"bodyFile", ""}}), BODY_FILE_UNREADABLE},
        {with({{"outputFile", fifo}}), OUTPUT_FILE_UNWRITABLE},
        {with({{"outputFile", directory.path()}}), OUTPUT_FILE_UNWRITABLE},
        {with({{"outputFile", directory.path() + "/none/out"}}), OUTPUT_FILE_UNWRITABLE},
        {with({{"outputFile", directory.path() + "/new/"}}), OUTPUT_FILE_UNWRITABLE},
        {with({{"outputFile", ""}}), OUTPUT_FILE_UNWRITABLE},
        {with({{"bodyFile", readable}, {"outputFile", output}, {"headers", {{"X", "a\r\nb"}}}}), UNSAFE_HEADER},
        {with({{"reuseConnections", true}, {"headers", {{"content-length", "1"}}}}),
         kinds + "headers must not set Content-Length or Transfer-Encoding when reuseConnections is on."},
        {with({{"reuseConnections", true}, {"headers", {{"Transfer-Encoding", "chunked"}}}}),
         kinds + "headers must not set Content-Length or Transfer-Encoding when reuseConnections is on."},
        // After the request JSON: the body, then the headers, then the transfer.
        {with({{"bodyBase64", "%%"}, {"headers", {{"X", "a\r\nb"}}}}), "Input is not valid base64-encoded data."},
        {with({{"headers", {{"X", "a\r\nb"}}}}), UNSAFE_HEADER},
        {with({{"method", "GET\n"}}), UNSAFE_HEADER},
        {R"({"url":"ftp://127.0.0.1/"})", CURL_FAILURE_PREFIX + CURL_UNSUPPORTED_PROTOCOL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestJson.substr(0, 120));
        const CallResult result = callOptions(c.requestJson == "<null>" ? nullptr : c.requestJson.c_str());
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.headers, "");
        // libcurl may add detail after its text.
        const bool prefix = c.message.compare(c.message.size() - 2, 2, ": ") == 0 ||
                            c.message.rfind(CURL_FAILURE_PREFIX, 0) == 0;
        if (prefix) {
            EXPECT_EQ(result.body.rfind(c.message, 0), 0u) << result.body;
        } else {
            EXPECT_EQ(result.body, c.message);
        }
    }
    expectNothingArrived(server);
    // No download was begun, not even its temporary file.
    EXPECT_EQ(directory.names(), (std::vector<std::string>{"fifo.pem", "in.txt"}));
}

TEST(HttpRequest, MethodHeadersBodyAndEncodingReachTheWire) {
    const RawServer server([](const ReceivedRequest& request) { return httpResponse(200, request.body); });
    const struct {
        json options;
        std::string method, sentBody, responseBody;
    } cases[] = {
        {{{"method", "PATCH"}, {"body", std::string("a\0b", 3)}, {"responseEncoding", "hexSpaces"}},
         "PATCH",
         std::string("a\0b", 3),
         "61 00 62"},
        {{{"bodyBase64", "AAEC"}, {"responseEncoding", 3}}, "PUT", std::string("\0\1\2", 3), "0,1,2"},
        {{{"body", "x"}, {"responseEncoding", "base64"}}, "PUT", "x", "eA=="},
        {{{"method", "POST"}, {"bodyBase64", ""}}, "POST", "", ""},
        {json::object(), "GET", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.dump());
        json options = c.options;
        options["url"] = server.url("/");
        options["headers"] = {{"X-Number", 5}, {"X-Null", nullptr}};
        const CallResult result = callOptions(options);
        EXPECT_EQ(result.code, 200) << result.body;
        EXPECT_EQ(result.body, c.responseBody);
        const ReceivedRequest sent = server.log().all().back();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.body, c.sentBody);
        EXPECT_EQ(sent.header("X-Number"), "5");
        EXPECT_NE(sent.head.find("\r\nX-Null:"), std::string::npos) << sent.head;
    }
}

TEST(HttpRequest, AuthChoosesWhenCredentialsAreSent) {
    const HttpServer server(Tls::Off, addForbiddenRoute);
    const struct {
        const char* path;
        const char* auth;  // nullptr: not given
        int code;
        std::size_t requests;
    } cases[] = {
        {"/forbidden", "basic", 200, 1}, {"/forbidden", "any", 403, 1},    {"/forbidden", nullptr, 403, 1},
        {"/basic", "basic", 200, 1},     {"/basic", "any", 200, 2},        {"/basic", "digest", 401, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.auth != nullptr ? c.auth : "(absent)"));
        json options = {{"url", server.url(c.path)}, {"username", BASIC_USER}, {"password", BASIC_PASSWORD}};
        if (c.auth != nullptr) options["auth"] = c.auth;
        const std::size_t before = server.log().size();
        EXPECT_EQ(callOptions(options).code, c.code);
        EXPECT_EQ(server.log().size() - before, c.requests);
    }
}

TEST(HttpRequest, MaxRedirectsLimitsOrStopsFollowing) {
    const HttpServer server;
    const struct {
        json maxRedirects;  // null: not given
        const char* path;
        int code;
        std::string bodyOrFailure;  // libcurl's text when code is 0
    } cases[] = {
        {0, "/redirect/1", 302, ""},
        {2, "/redirect/3", 0, CURL_TOO_MANY_REDIRECTS},
        {3, "/redirect/3", 200, "end"},
        {3.0, "/redirect/3", 200, "end"},  // hosts whose numbers are doubles
        {2e0, "/redirect/3", 0, CURL_TOO_MANY_REDIRECTS},
        {nullptr, "/redirect/3", 200, "end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxRedirects.dump());
        json options = {{"url", server.url(c.path)}};
        if (!c.maxRedirects.is_null()) options["maxRedirects"] = c.maxRedirects;
        const CallResult result = callOptions(options);
        if (c.code == 0) {
            expectCurlFailureWith(result, c.bodyOrFailure);
        } else {
            EXPECT_EQ(result.code, c.code);
            EXPECT_EQ(result.body, c.bodyOrFailure);
        }
    }
    const CallResult stopped = callOptions(json{{"url", server.url("/redirect/1")}, {"maxRedirects", 0}});
    EXPECT_NE(stopped.headers.find(R"("Location":"/redirect/0")"), std::string::npos) << stopped.headers;
}

TEST(HttpRequest, DecompressHandsOverTheDecodedBody) {
    std::string plain;
    for (int i = 0; i < 8; ++i) plain += "compressed hello\n";
    const std::string gzipped(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\xce\xcf\x2d\x28\x4a\x2d\x2e\x4e\x4d\x51\xc8\x48\xcd\xc9\xc9"
        "\xe7\x4a\x1e\x18\x01\x00\xd4\x58\x82\x26\x88\x00\x00\x00",
        40);
    const RawServer server(httpResponse(200, gzipped, {"Content-Encoding: gzip"}));
    for (const bool decompress : {true, false}) {
        SCOPED_TRACE(decompress);
        const CallResult result = callOptions(
            json{{"url", server.url("/")}, {"decompress", decompress}, {"responseEncoding", "base64"}});
        EXPECT_EQ(result.code, 200) << result.body;
        EXPECT_EQ(result.body, base64Encode(decompress ? plain : gzipped));
        EXPECT_NE(result.headers.find(R"("Content-Encoding":"gzip")"), std::string::npos);
        EXPECT_EQ(server.log().all().back().hasHeader("Accept-Encoding"), decompress);
    }
}

// The limit holds while the body arrives, for the decoded body too, so a
// small compressed answer can never grow without bound.
TEST(HttpRequest, MaxBodyBytesEndsTheCallOnceTheBodyWouldExceedIt) {
    const std::string plain(1u << 20, 'z');
    std::string gzipped;
    {
        // 1 MiB of one letter, gzip-compressed by the test's zlib.
        z_stream stream{};
        ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
        gzipped.resize(deflateBound(&stream, plain.size()));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        stream.avail_in = static_cast<uInt>(plain.size());
        stream.next_out = reinterpret_cast<Bytef*>(gzipped.data());
        stream.avail_out = static_cast<uInt>(gzipped.size());
        ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
        gzipped.resize(stream.total_out);
        deflateEnd(&stream);
    }
    const RawServer server(httpResponse(200, gzipped, {"Content-Encoding: gzip"}));
    const struct {
        json maxBodyBytes;
        bool decompress;
        bool fits;
    } cases[] = {
        {plain.size(), true, true},      {plain.size() - 1, true, false}, {1, true, false},
        {gzipped.size(), false, true},   {gzipped.size() - 1, false, false}, {4096.0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxBodyBytes.dump() + (c.decompress ? " decoded" : " as sent"));
        const CallResult result = callOptions(json{{"url", server.url("/")},
                                                   {"decompress", c.decompress},
                                                   {"maxBodyBytes", c.maxBodyBytes},
                                                   {"responseEncoding", "base64"}});
        if (c.fits) {
            EXPECT_EQ(result.code, 200);
            EXPECT_EQ(result.body, base64Encode(c.decompress ? plain : gzipped));
        } else {
            expectFailure(result, "The response body exceeds maxBodyBytes.");
        }
    }
}

TEST(HttpRequest, CaBundleChoosesWhomToTrust) {
    const HttpServer server(Tls::Valid);
    const TempDir empty;
    const ScopedWorkingDirectory cwd(tlsFiles().directory);
    const struct {
        json extra;
        std::string curlFailure;  // libcurl's text; "" for success
    } cases[] = {
        {{{"caBundle", tlsFiles().caCert}}, ""},
        {{{"caBundle", "ca.pem"}}, ""},  // relative to the current directory
        {{{"caBundle", "system"}}, CURL_UNTRUSTED_PEER},
        {{{"caBundle", tlsFiles().otherCaCert}}, CURL_UNTRUSTED_PEER},
        {{{"caBundle", empty.path() + "/none.pem"}}, CURL_BAD_CA_FILE},
        {json::object(), CURL_BAD_CA_FILE},  // no curl-ca-bundle.crt here
        {{{"caBundle", "system"}, {"verifyCertificates", false}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.dump());
        json options = c.extra;
        options["url"] = server.url("/hi");
        const CallResult result = callOptions(options);
        if (c.curlFailure.empty()) {
            EXPECT_EQ(result.code, 200) << result.body;
        } else {
            expectCurlFailureWith(result, c.curlFailure);
        }
    }
}

TEST(HttpRequest, VersionIsOneLineOfJsonWithFourMembers) {
    const Host& host = Host::instance();
    const std::string text = host.take(host.api().TwVersion());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const json version = json::parse(text);
    EXPECT_EQ(version.size(), 4u);
    for (const char* member : {"version", "libcurl", "ssl"}) {
        EXPECT_FALSE(version.at(member).get<std::string>().empty()) << member;
    }
    EXPECT_TRUE(version.at("features").at("http2").is_boolean());
    EXPECT_TRUE(version.at("features").at("decompress").is_array());
}
