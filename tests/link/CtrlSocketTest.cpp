/*
 * Drives HTcpCtrlSocket's request builders against a scripted Camera peer, which reads one
 * envcodec packet, answers with given bytes split into timed pieces, then either hangs up or waits
 * for the channel to close. The tests check the request's JSON text, what each builder returns and
 * leaves in its output value, and the log and standard-output lines. Channels live in an inner
 * block, so their destruction closes the connection before peer.join waits for the camera's script
 * to finish. Only after that join are the recorded request and the output read.
 */
#include "link/HTcpCtrlSocket.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LinkTestSupport.h"

namespace {

using namespace linktest;

// Parse failures are ignored and leave v null, so a malformed request compares unequal to any
// expected object.
Json::Value parse(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// The camera side of one exchange: read the request, answer with the given bytes in pieces,
// then either hang up or wait for the client to go.
struct Camera {
    // script() captures this, so the Camera must outlive its TestPeer's thread; each test declares
    // the camera first, so the peer is destroyed, and joins, before it.
    explicit Camera(Bytes replyBytes, std::vector<size_t> pieceCuts = {}, bool hangUpAfter = false)
        : reply(std::move(replyBytes)), cuts(std::move(pieceCuts)), hangUp(hangUpAfter)
    {
    }

    Bytes reply;
    std::vector<size_t> cuts;
    bool hangUp;
    // Written by the peer thread; read only after that thread has been joined.
    std::string request;

    std::function<void(int)> script()
    {
        return [this](int fd) {
            request = receivePacketJson(fd);
            sendInPieces(fd, reply, cuts);
            if (!hangUp)
                waitForClose(fd);
        };
    }
};

class CtrlSocketTest : public ::testing::Test {
protected:
    LogCapture log;
};

TEST_F(CtrlSocketTest, ReplyInSeveralPiecesCompletesTheExchange)
{
    const Bytes reply = packJson(
        R"({"method":"get_configure_upload","code":0,"msg":"successed","upload_cfg":{"host":"10.0.0.9"}})");
    // Cuts at 3, 20, 40 and one byte before the end send five pieces 20 ms apart, the last a
    // single byte, so the channel must gather the packet over several reads.
    Camera camera{reply, {3, 20, 40, reply.size() - 1}};
    TestPeer peer(camera.script());
    Json::Value out;
    {
        HTcpCtrlSocket channel;
        ASSERT_TRUE(channel.Connect("127.0.0.1", peer.port()));
        EXPECT_TRUE(channel.get_configure_upload(out));
    }
    peer.join();
    EXPECT_EQ(out, parse(R"({"host":"10.0.0.9"})"));
    // Requests use the default writer: one tab per level.
    EXPECT_EQ(camera.request, "{\n\t\"method\" : \"get_configure_upload\"\n}");
    EXPECT_TRUE(
        log.has("DBG", "HTcpCtrlSocket", "tcp ctrl: get_configure_upload, commpleted.\r\n"));
}

TEST_F(CtrlSocketTest, SetBuildersCarryTheirBody)
{
    Camera camera{packJson(R"({"method":"set_configure_tpd","code":0,"msg":"successed"})")};
    TestPeer peer(camera.script());
    const Json::Value config = parse(R"({"targets":[{"id":1}],"zoomout_rate":2})");
    {
        HTcpCtrlSocket channel(HTcpCtrlSocket::TPD_CAPACITY);
        ASSERT_TRUE(channel.Connect("127.0.0.1", peer.port()));
        EXPECT_TRUE(channel.set_configure_tpd(config));
    }
    peer.join();
    const Json::Value request = parse(camera.request);
    EXPECT_EQ(request["method"], "set_configure_tpd");
    EXPECT_EQ(request["tpd_cfg"], config);
    // Checks how the body is nested in the request's text: the key, its object opening on the next
    // line, and the body's members one tab deeper.
    EXPECT_NE(camera.request.find("\n\t\"tpd_cfg\" : \n\t{\n\t\t\"targets\""), std::string::npos)
        << camera.request;
}

// Every builder against a camera that answers it: the request names the builder's method and
// carries a set's body under the method's key; a get hands over the body under that key. A
// refused get hands the caller the whole ack or leaves out alone, builder by builder.
TEST_F(CtrlSocketTest, EachBuilderSpeaksItsMethodAndBodyKey)
{
    using Get = bool (HTcpCtrlSocket::*)(Json::Value&);
    using Set = bool (HTcpCtrlSocket::*)(const Json::Value&);
    // Each case has exactly one of get and set; refusedGetHandsAck says whether a refused get
    // copies the whole ack into out.
    struct Case {
        const char* method;
        const char* key;
        Get get;
        Set set;
        bool refusedGetHandsAck;
    };
    const Case cases[] = {
        {"get_configure_network", "network_cfg", &HTcpCtrlSocket::get_configure_network, nullptr,
         true},
        {"set_configure_network", "network_cfg", nullptr, &HTcpCtrlSocket::set_configure_network,
         false},
        {"get_configure_exposure", "exposure_cfg", &HTcpCtrlSocket::get_configure_exposure, nullptr,
         true},
        {"get_configure_upload", "upload_cfg", &HTcpCtrlSocket::get_configure_upload, nullptr,
         true},
        {"set_configure_upload", "upload_cfg", nullptr, &HTcpCtrlSocket::set_configure_upload,
         false},
        {"get_configure_trigger", "trigger_cfg", &HTcpCtrlSocket::get_configure_trigger, nullptr,
         false},
        {"get_configure_tpd", "tpd_cfg", &HTcpCtrlSocket::get_configure_tpd, nullptr, false},
        {"set_configure_tpd", "tpd_cfg", nullptr, &HTcpCtrlSocket::set_configure_tpd, false},
    };
    const Json::Value body = parse(R"({"enable":1,"addr":"10.0.0.9"})");
    const Json::Value previous = parse(R"({"previous":1})");
    // One exchange on a fresh channel; returns the request the camera read.
    using Call = std::function<bool(HTcpCtrlSocket&)>;
    // Each call gets its own camera and peer, so no exchange sees another's bytes; the ack is
    // written with the stream writer and packed as the camera's reply.
    const auto exchange = [](const Json::Value& ack, const Call& call, bool expected) {
        Camera camera{packJson(Json::writeString(Json::StreamWriterBuilder(), ack))};
        TestPeer peer(camera.script());
        {
            HTcpCtrlSocket channel;
            EXPECT_TRUE(channel.Connect("127.0.0.1", peer.port()));
            EXPECT_EQ(call(channel), expected);
        }
        peer.join();
        return parse(camera.request);
    };
    for (const Case& c : cases) {
        Json::Value ack = parse(R"({"code":0,"msg":"successed"})");
        ack["method"] = c.method;
        Json::Value expectedRequest(Json::objectValue);
        expectedRequest["method"] = c.method;
        // A set must send the body under the method's key and succeed on code 0.
        if (c.set != nullptr) {
            expectedRequest[c.key] = body;
            EXPECT_EQ(exchange(
                          ack, [&](HTcpCtrlSocket& ch) { return (ch.*c.set)(body); }, true),
                      expectedRequest)
                << c.method;
            continue;
        }
        ack[c.key] = body;
        // out starts as a distinct value, so a get that leaves it alone can be told apart from one
        // that writes it.
        Json::Value out = previous;
        EXPECT_EQ(exchange(
                      ack, [&](HTcpCtrlSocket& ch) { return (ch.*c.get)(out); }, true),
                  expectedRequest)
            << c.method;
        EXPECT_EQ(out, body) << c.method;

        // A nonzero code is a refusal, and with code 3 every get must return false.
        ack["code"] = 3;
        out = previous;
        exchange(
            ack, [&](HTcpCtrlSocket& ch) { return (ch.*c.get)(out); }, false);
        // Of the gets, network, exposure and upload hand over the ack, while trigger and tpd keep
        // the previous value.
        EXPECT_EQ(out, c.refusedGetHandsAck ? ack : previous) << c.method;
    }
}

// Garbage ahead of the reply and bytes after it do not disturb the exchange; a reply larger
// than the default block needs the detection configuration's 40960 bytes.
TEST_F(CtrlSocketTest, LargeReplyBehindGarbageOnTheTpdChannel)
{
    // 20000 characters put the packet well past the default 4096-byte block.
    const std::string targets(20000, 'x');
    Bytes reply = {'E', 'N', 0, 1, 2};
    const Bytes packet =
        packJson(R"({"method":"get_configure_tpd","code":0,"msg":"successed","tpd_cfg":{"t":")" +
                 targets + "\"}}");
    reply.insert(reply.end(), packet.begin(), packet.end());
    reply.insert(reply.end(), {'t', 'a', 'i', 'l'});
    // The cut at 2 splits the five garbage bytes, and the cuts at 5000 and 15000 split the packet
    // itself; the four tail bytes follow its end.
    Camera camera{reply, {2, 5000, 15000}};
    TestPeer peer(camera.script());
    Json::Value out;
    {
        HTcpCtrlSocket channel(HTcpCtrlSocket::TPD_CAPACITY);
        ASSERT_TRUE(channel.Connect("127.0.0.1", peer.port()));
        EXPECT_TRUE(channel.get_configure_tpd(out));
    }
    // Read after the inner block; the peer's destructor joins its thread when the test ends.
    EXPECT_EQ(out["t"].asString(), targets);
}

TEST_F(CtrlSocketTest, ReplyBeyondTheBlockIsNeverAccepted)
{
    const Bytes reply =
        packJson(R"({"method":"get_configure_tpd","code":0,"msg":"successed","tpd_cfg":{"t":")" +
                 std::string(5000, 'x') + "\"}}");
    // With hangUp set, the camera closes right after sending instead of waiting for the channel to
    // go.
    Camera camera{reply, {}, true};
    TestPeer peer(camera.script());
    Json::Value out = parse(R"({"previous":1})");
    HTcpCtrlSocket channel; // 4096 bytes
    ASSERT_TRUE(channel.Connect("127.0.0.1", peer.port()));
    // The 5000-character body does not fit the 4096-byte block, so the get fails and out keeps its
    // value.
    EXPECT_FALSE(channel.get_configure_tpd(out));
    EXPECT_EQ(out, parse(R"({"previous":1})"));
    EXPECT_TRUE(log.has("ERR", "HTcpCtrlSocket", "tcp ctrl: get_configure_tpd, failed.\r\n"));
}

struct AckCase {
    const char* name;
    const char* ackJson;
    const char* level;              // of the lines below
    std::vector<std::string> lines; // expected log texts (starts)
    const char* stdoutLine;         // expected on the standard output, or ""
};

// CheckAck on replies that arrive and parse but are not a success for get_configure_upload.
TEST(CtrlSocketAck, AcknowledgementsThatAreNotASuccess)
{
    // Each ack parses as JSON but fails a check: a method other than the request's, a code given
    // as a string, a missing msg, a null method, a top-level array, or a nonzero code with the
    // camera's message.
    const std::vector<AckCase> cases = {
        {"ack for another method",
         R"({"method":"get_configure_network","code":0,"msg":"successed"})",
         "WRN",
         {"expect method: get_configure_upload, but recv ack method is: get_configure_network\r\n",
          "ack json:\n{\n   \"code\" : 0,\n   \"method\" : \"get_configure_network\",\n   \"msg\" "
          ": "
          "\"successed\"\n}\n"},
         ""},
        {"code as a string",
         R"({"method":"get_configure_upload","code":"0","msg":"successed"})",
         "ERR",
         {"incorrect ack json format.\r\n", "ack json:\n{\n   \"code\" : \"0\","},
         "json_get_value_int invalid item:code!\n"},
        {"msg missing",
         R"({"method":"get_configure_upload","code":0})",
         "ERR",
         {"incorrect ack json format.\r\n"},
         "json_get_value_str invalid item:msg!\n"},
        {"method null",
         R"({"method":null,"code":0,"msg":"successed"})",
         "ERR",
         {"incorrect ack json format.\r\n"},
         ""},
        {"not an object", R"([1,2,3])", "ERR", {"incorrect ack json format.\r\n"}, ""},
        {"camera error",
         R"({"method":"get_configure_upload","code":-7,"msg":"设备忙"})",
         "ERR",
         {"get_configure_upload error, code: -7, msg: 设备忙\r\n",
          "ack json:\n{\n   \"code\" : -7,"},
         ""},
    };
    for (const AckCase& c : cases) {
        // A logger per case, so a line from an earlier case cannot satisfy a later check.
        LogCapture caseLog;
        Camera camera{packJson(c.ackJson)};
        TestPeer peer(camera.script());
        Json::Value out;
        // Standard output is captured across the whole exchange, including the channel's
        // destruction.
        testing::internal::CaptureStdout();
        bool ok = true;
        {
            HTcpCtrlSocket channel;
            ASSERT_TRUE(channel.Connect("127.0.0.1", peer.port())) << c.name;
            ok = channel.get_configure_upload(out);
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok) << c.name;
        // A failing get_configure_upload hands over the whole ack.
        EXPECT_EQ(out, parse(c.ackJson)) << c.name;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(caseLog.has(c.level, "HTcpCtrlSocket", line)) << c.name << ": " << line;
        // The transport itself completed; the false return comes only from the acknowledgement
        // check.
        EXPECT_TRUE(
            caseLog.has("DBG", "HTcpCtrlSocket", "tcp ctrl: get_configure_upload, commpleted."))
            << c.name << ": the transaction itself succeeded";
        // An empty stdoutLine skips the output check.
        if (*c.stdoutLine) {
            EXPECT_NE(printed.find(c.stdoutLine), std::string::npos) << c.name << ": " << printed;
        }
    }
}

TEST_F(CtrlSocketTest, ReplyThatIsNotJsonFailsTheTransaction)
{
    // The JSON text stops after the first key and fails to parse: the get returns false, the
    // parser's error goes to standard output, and out keeps its value.
    Camera camera{packJson("{\"method\": ")};
    TestPeer peer(camera.script());
    Json::Value out = parse(R"({"previous":1})");
    testing::internal::CaptureStdout();
    bool ok = true;
    {
        HTcpCtrlSocket channel;
        ASSERT_TRUE(channel.Connect("127.0.0.1", peer.port()));
        ok = channel.get_configure_trigger(out);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, parse(R"({"previous":1})"));
    EXPECT_NE(printed.find("json_parse err:"), std::string::npos);
    EXPECT_TRUE(log.has("ERR", "HTcpCtrlSocket", "tcp ctrl: get_configure_trigger, failed.\r\n"));
}

// The camera hangs up without a reply: the receive line with ret 0, the failed line with the
// request's method, a closed channel, and a second exchange that fails at its send at once.
TEST_F(CtrlSocketTest, PeerThatHangsUpFailsTheExchangeAndClosesTheChannel)
{
    // An empty reply sends nothing, and the camera then closes without answering.
    Camera camera{Bytes{}, {}, true};
    TestPeer peer(camera.script());
    HTcpCtrlSocket channel;
    ASSERT_TRUE(channel.Connect("127.0.0.1", peer.port()));
    Json::Value out = parse(R"({"previous":1})");
    EXPECT_FALSE(channel.get_configure_upload(out));
    // Unlike the reply that fails to parse, a missing reply resets out.
    EXPECT_TRUE(out.isNull()) << "no reply: the caller gets a null value";
    EXPECT_FALSE(channel.isOpen());
    EXPECT_TRUE(log.has("ERR", "HClientSocket", "从127.0.0.1接收数据失败, ret:0, 0, \r\n"));
    EXPECT_TRUE(log.has("ERR", "HTcpCtrlSocket", "tcp ctrl: get_configure_upload, failed.\r\n"));

    Json::Value tpd = parse(R"({"targets":[]})");
    // The closed channel fails at its send with errno 9, before any receive, and tpd keeps its
    // value.
    EXPECT_FALSE(channel.get_configure_tpd(tpd));
    EXPECT_EQ(tpd, parse(R"({"targets":[]})"));
    EXPECT_TRUE(log.has("ERR", "HClientSocket", "向127.0.0.1发送数据失败, ret:-1, 9, "));
    EXPECT_TRUE(log.has("ERR", "HTcpCtrlSocket", "tcp ctrl: get_configure_tpd, failed.\r\n"));
}

} // namespace
