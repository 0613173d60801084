/*
 * Runs the facade against a fake host and checks what crosses the channel, which errors come back
 * and which connection changes the delegate hears of. The fixture builds the facade with a
 * switchable "host is running" flag, FakeHost records the calls it receives and can be told what
 * to answer, and Awaited turns a completion into a blocking get(). Events go out in the
 * background, so tests poll with eventually() for what should happen and sleep briefly before
 * asserting that nothing more did.
 */
#include "bridge/Drivespan/Drivespan.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include "bridge/Drivespan/DrivespanTestSupport_test_util.h"
#include "platform/testing/PrivateBus.h"

namespace jv::bridge {
namespace {

using namespace testing;

// The host is a fixture member, so it exists before a test body makes its facade and outlives it.
// A test that needs a differently built host uses BridgeTest directly.
class Channel : public BridgeTest {
 protected:
  FakeHost host;
};

TEST_F(Channel, HostNotRunningFailsRequestsBeforeAnyConnectAndDropsEvents) {
  // Shows that the host could be reached, so the failure below comes from the running check and
  // not from a refused connection.
  ASSERT_TRUE(host.listening());
  hostRunning = false;
  auto facade = makeFacade();
  Awaited<DriveUserInfo> user;
  facade->getUserInfo(user.completion());
  auto r = user.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), toBridgeError(XPCError::driveNotRunning));
  facade->onPlayerEvent(PlayerEventType::open);
  // The event is handled in the background; without the pause the zero counts would hold before it
  // had a chance to connect.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host.connectionCount(), 0u);
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(Channel, AnEventIsSettledOnceAnsweredOrDropped) {
  auto facade = makeFacade();
  auto settledAfter = [](auto send) {
    // Shared because the callback is stored in a std::function, which must be copyable, while a
    // promise can only be moved. A second call would throw, as a promise takes one value.
    auto settled = std::make_shared<std::promise<void>>();
    send([settled] { settled->set_value(); });
    return settled->get_future().wait_for(kPatience) == std::future_status::ready;
  };
  EXPECT_TRUE(
      settledAfter([&](auto done) { facade->onPlayerEvent(PlayerEventType::close, done); }));
  EXPECT_EQ(host.callsOf("onPlayerEvent").size(), 1u);  // answered before it was settled
  EXPECT_TRUE(settledAfter([&](auto done) {
    // The number 5 is not an object, so the event is dropped, yet it must still settle.
    facade->client()->driveEvent(CalleeAction::onPlayerEvent, Json::Value(5), done);
  }));
  hostRunning = false;
  EXPECT_TRUE(settledAfter([&](auto done) { facade->onPlayerEvent(PlayerEventType::open, done); }));
  // Still one: neither the malformed event nor the one sent with the host stopped got through.
  EXPECT_EQ(host.callsOf("onPlayerEvent").size(), 1u);
}

TEST_F(Channel, XPCErrorsHaveTheirCodeRangeAndDomain) {
  // 4000 and 4006 are refused while 4003 maps to an error. The name lookups below are
  // case-sensitive.
  EXPECT_FALSE(xpcErrorFromCode(4000));
  EXPECT_FALSE(xpcErrorFromCode(4006));
  EXPECT_EQ(xpcErrorFromCode(4003), XPCError::driveNotReachable);
  EXPECT_EQ(toBridgeError(XPCError::driveNotReachable),
            (BridgeError{"Drivespan.XPCError", 4003, ""}));
  EXPECT_EQ(xpcTargetFrom("player"), XPCTarget::player);
  EXPECT_FALSE(xpcTargetFrom("Player"));
  EXPECT_FALSE(callerActionFrom("PlayClose"));
  EXPECT_EQ(calleeActionFrom("onPlayerEvent"), CalleeAction::onPlayerEvent);
}

TEST_F(Channel, TargetsOtherThanDriveAndPlayerAreNotReachable) {
  auto facade = makeFacade();
  Awaited<DriveUserInfo> user;
  // Any request will do here: it opens the connection, and xpcActioner() gives an actioner only
  // once there is one.
  facade->getUserInfo(user.completion());
  ASSERT_TRUE(user.get().ok());
  auto actioner = facade->client()->xpcActioner();
  ASSERT_TRUE(actioner);
  // A wrong target is an error from the actioner, unlike the "Not Support" text the facade gives
  // for an unknown action. Case counts, and an empty target is not a default.
  for (const char* target : {"Player", "", "DRIVE"}) {
    Awaited<std::string> reply;
    actioner->performAction(target, "getPlayerAppInfo", Json::objectValue, reply.completion());
    auto r = reply.get();
    ASSERT_FALSE(r.ok()) << target;
    EXPECT_EQ(r.error(), toBridgeError(XPCError::driveNotReachable)) << target;
  }
}

TEST_F(Channel, RepliesThatDoNotDecodeFailWithTheDecodingError) {
  // Three ways to be unreadable: no JSON at all, an object where a list is expected, and bytes
  // that are not valid UTF-8. The first two fail in the decoding domain, the last with
  // driveResultInvalid.
  host.answerText("getUserInfo", "");
  host.answerText("getPlaylist", "{}");
  host.answerText("getPlayRecord", "\xff\xfe");
  auto facade = makeFacade();
  Awaited<DriveUserInfo> user;
  facade->getUserInfo(user.completion());
  EXPECT_EQ(user.get().error().domain, kDecodingErrorDomain);
  Awaited<std::vector<DriveFileEntity>> playlist;
  facade->getPlaylist("f", playlist.completion());
  EXPECT_EQ(playlist.get().error().domain, kDecodingErrorDomain);
  Awaited<DrivePlayRecord> record;
  facade->getPlayRecord("f", record.completion());
  EXPECT_EQ(record.get().error(), toBridgeError(XPCError::driveResultInvalid));
}

TEST_F(Channel, TheFacadeSendsExactParamsAndNeverAnEventThatIsNotAnObject) {
  auto facade = makeFacade();
  facade->client()->driveEvent(CalleeAction::onPlayerEvent, Json::Value(Json::arrayValue));
  facade->client()->driveEvent(CalleeAction::onPlayerEvent, Json::Value(5));
  // JSON has no NaN, so this record cannot be written and its event is dropped. With the two above
  // also dropped, the four calls after it are the only ones to arrive.
  facade->reportPlayRecord(DrivePlayRecord("f", std::nullopt, std::nan(""), std::nullopt));
  Awaited<DriveFileEntity> entity;
  facade->getFileEntity("", entity.completion());
  ASSERT_TRUE(entity.get().ok());
  facade->onPlayerState(PlayerStateType::error);
  facade->onPlayerEvent(PlayerEventType::open);
  facade->reportPlayRecord(DrivePlayRecord());
  ASSERT_TRUE(eventually([&] { return host.calls().size() == 4; }));
  // Leaves time for a surplus fifth call to show up after the fourth.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(host.calls().size(), 4u);
  // An empty id is sent as empty text, not left out. A record with no fields set, in contrast, is
  // sent as {}.
  EXPECT_EQ(host.callsOf("getFileEntity")[0].params, *parseJson(R"({"fileId":""})"));
  EXPECT_EQ(host.callsOf("onPlayerState")[0].params, *parseJson(R"({"type":100})"));
  EXPECT_EQ(host.callsOf("onPlayerEvent")[0].params, *parseJson(R"({"type":1})"));
  EXPECT_EQ(host.callsOf("reportPlayRecord")[0].params, Json::Value(Json::objectValue));
  for (const auto& call : host.calls()) EXPECT_EQ(call.target, "drive");
}

TEST_F(Channel, ADriveActionFromTheHostGoesBackToTheHost) {
  host.answerText("getGlobalConfig", R"({"user_help":"h"})");
  auto facade = makeFacade();
  Awaited<DriveUserInfo> user;
  facade->getUserInfo(user.completion());
  ASSERT_TRUE(user.get().ok());
  // The host addresses "drive" through the player, so the call travels back to the host and its
  // own answer returns unchanged. The count of one below shows it made that trip once.
  const Reply r = host.callPlayer("drive", "getGlobalConfig");
  EXPECT_EQ(r.status, Reply::Status::ok);
  EXPECT_EQ(r.result, R"({"user_help":"h"})");
  EXPECT_EQ(host.callsOf("getGlobalConfig").size(), 1u);
}

TEST_F(Channel, CallsInFlightFailNotReachableWhenTheHostGoesAway) {
  // nullopt means no reply, which leaves the request pending until the connection closes.
  host.answer("getFileEntity", [](const RecordedCall&) { return std::nullopt; });
  auto facade = makeFacade();
  Awaited<DriveFileEntity> entity;
  facade->getFileEntity("f", entity.completion());
  // The host must have received the call before closeAll(), or the test would not cover a call in
  // flight.
  ASSERT_TRUE(eventually([&] { return host.callsOf("getFileEntity").size() == 1; }));
  EXPECT_EQ(delegate->connects.load(), 1);
  host.closeAll();
  EXPECT_EQ(entity.get().error(), toBridgeError(XPCError::driveNotReachable));
  ASSERT_TRUE(eventually([&] { return delegate->disconnects.load() == 1; }));
  EXPECT_FALSE(facade->client()->xpcActioner());
}

TEST_F(Channel, APeerOfAnotherUidIsRefusedAndLogged) {
  // Declared before the facade because its log callback refers to both; they must live until it is
  // gone.
  std::mutex mutex;
  std::vector<std::string> lines;
  // The fake host runs in this process and so has this process's uid; asking for that uid plus one
  // makes it a stranger. It must get no call, and the delegate must hear of no connection.
  auto facade = makeFacade({::geteuid() + 1, [&](const std::string& line) {
                              std::lock_guard<std::mutex> guard(mutex);
                              lines.push_back(line);
                            }});
  Awaited<DriveUserInfo> user;
  facade->getUserInfo(user.completion());
  EXPECT_EQ(user.get().error(), toBridgeError(XPCError::driveNotReachable));
  EXPECT_EQ(delegate->connects.load(), 0);
  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("refused a peer of uid"), std::string::npos);
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(Channel, TwoRequestsOnAnUnconnectedChannelShareOneConnection) {
  auto facade = makeFacade();
  Awaited<DriveUserInfo> a;
  Awaited<DriveAppInfo> b;
  // The threads may run in either order or overlap; one connection and one connect report must
  // result each time.
  std::thread first([&] { facade->getUserInfo(a.completion()); });
  std::thread second([&] { facade->getDriveAppInfo(b.completion()); });
  first.join();
  second.join();
  EXPECT_TRUE(a.get().ok());
  EXPECT_TRUE(b.get().ok());
  EXPECT_TRUE(facade->client()->xpcActioner());
  EXPECT_EQ(host.connectionCount(), 1u);
  EXPECT_EQ(delegate->connects.load(), 1);
  EXPECT_EQ(delegate->disconnects.load(), 0);
}

TEST_F(Channel, AReplacedConnectionEndsQuietlyAndOnlyTheCurrentOneIsReported) {
  auto facade = makeFacade();
  Awaited<DriveUserInfo> user;
  facade->getUserInfo(user.completion());
  ASSERT_TRUE(user.get().ok());
  auto first = facade->client()->xpcActioner();
  auto firstHostSide = host.latest();
  std::promise<std::shared_ptr<XPCActioner>> second;
  // Calling connect() while connected sets up a new connection that replaces the current one. The
  // lambda can refer to the local promise because the test waits for it on the next line.
  facade->client()->connect([&](std::shared_ptr<XPCActioner> a) { second.set_value(a); });
  auto newer = second.get_future().get();
  ASSERT_TRUE(newer);
  EXPECT_NE(newer, first);
  first.reset();  // the test's own hold on the replaced actioner
  ASSERT_TRUE(eventually([&] { return !firstHostSide->isOpen(); }));
  std::this_thread::sleep_for(20ms);
  // The replaced connection has closed, but the channel as a whole is still connected, so no
  // disconnect is reported. Closing the current one below gives exactly one.
  EXPECT_EQ(delegate->disconnects.load(), 0);
  EXPECT_EQ(facade->client()->xpcActioner(), newer);
  host.closeAll();
  ASSERT_TRUE(eventually([&] { return delegate->disconnects.load() == 1; }));
  EXPECT_FALSE(facade->client()->xpcActioner());
}

TEST_F(BridgeTest, AHostThatClosesTheReplacedConnectionCausesNoDisconnectReport) {
  FakeHost closing({}, true);
  auto facade = makeFacade();
  Awaited<DriveUserInfo> user;
  facade->getUserInfo(user.completion());
  ASSERT_TRUE(user.get().ok());
  // Each round lets the close of the old connection race with the new one taking its place, and
  // repeating it gives a wrong report more chances to appear. The first request and ten rounds
  // make the 11 connections awaited below.
  for (int i = 0; i < 10; ++i) {
    std::promise<std::shared_ptr<XPCActioner>> next;
    facade->client()->connect([&](std::shared_ptr<XPCActioner> a) { next.set_value(a); });
    ASSERT_TRUE(next.get_future().get());
  }
  EXPECT_EQ(delegate->disconnects.load(), 0);
  EXPECT_TRUE(facade->client()->xpcActioner());
  // The host files a connection just after greeting it.
  ASSERT_TRUE(eventually([&] { return closing.connectionCount() == 11; }));
  closing.closeAll();
  ASSERT_TRUE(eventually([&] { return delegate->disconnects.load() == 1; }));
}

TEST_F(Channel, ClientIsMadeOnceUnderConcurrentFirstUse) {
  auto facade = makeFacade();
  // Sized beforehand so that each thread writes its own element and the vector never reallocates.
  // The index is captured by value because the loop goes on changing it.
  std::vector<std::shared_ptr<XPCService>> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = facade->client(); });
  for (auto& t : threads) t.join();
  for (auto& s : seen) EXPECT_EQ(s, seen[0]);
}

// Runs the event loop (the notices arrive through it) until `done`.
template <class F>
bool pumpUntil(F done, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // Asked once more so that a condition met in the last round still counts. With a condition that
  // is never true, the function is a fixed wait that keeps delivering events.
  return done();
}

TEST_F(Channel, TheStartedNoticeForTheServiceStartsExactlyOneAppInfoRequest) {
  jv::testing::PrivateBus bus;
  const QDBusConnection player = bus.connect("player");
  DistributedNotificationCenter watcher(player);
  DistributedNotificationCenter poster(bus.connect("host"));
  jv::testing::PrivateBus::roundTrip(player);
  // Made after the watcher, so it is destroyed first: its destructor still removes its observer
  // from that centre.
  auto facade = makeFacade({}, &watcher);
  const QString name = QString::fromStdString(ZubrekMac::serviceStartedName());
  const QString service = QString::fromLatin1(ZubrekMac::serviceId);
  // Three notices that must be ignored come first: another service's name, no user info, and a
  // number. The fitting one is last, so its request shows that the earlier ones had their turn.
  poster.post(name, service, {{"service", "com.other.xpcservice"}});
  poster.post(name, service);
  poster.post(name, service, {{"service", 5}});
  poster.post(name, service, {{"service", service}});
  ASSERT_TRUE(pumpUntil([&] { return host.callsOf("getDriveAppInfo").size() == 1; }));
  // Keeps the loop running for 200 ms so that a second request would have time to appear.
  pumpUntil([] { return false; }, 200);
  EXPECT_EQ(host.callsOf("getDriveAppInfo").size(), 1u);
  EXPECT_EQ(host.calls().size(), 1u);
}

}  // namespace
}  // namespace jv::bridge
