/*
 * Lists the recorder's parameter numbers once, in VT_PARAM_NAME_CASES, and expands that list
 * twice: into the ParamName enum, whose enumerators carry the raw numbers, and into
 * kParamNameTable, which pairs each enumerator with its spelled name. Because both come from the
 * same lines, an enumerator and its name cannot drift apart. rawValue turns a case into its number
 * at compile time; paramNameFromRaw and name are the declared ways back from a number and out to
 * text. The list is not sorted by number, so nothing may rely on table order following value
 * order.
 */
#pragma once

// Parameter numbers of the recorder's request protocol. The raw values are the recorder's own, gaps
// included; two cases are declared out of value order, as the recorder lists them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// One line per case, in declaration order: CASE(case, raw value).
#define VT_PARAM_NAME_CASES(CASE)                                                                                      \
    CASE(Invalid, 0)                                                                                                   \
    CASE(Id, 1)                                                                                                        \
    CASE(Name, 2)                                                                                                      \
    CASE(Address, 3)                                                                                                   \
    CASE(LoginRequired, 4)                                                                                             \
    CASE(Width, 5)                                                                                                     \
    CASE(Height, 6)                                                                                                    \
    CASE(Quality, 7)                                                                                                   \
    CASE(Session, 8)                                                                                                   \
    CASE(Port, 9)                                                                                                      \
    CASE(IsFavorite, 10)                                                                                               \
    CASE(UserName, 11)                                                                                                 \
    CASE(Password, 12)                                                                                                 \
    CASE(IsPtz_Deprecated, 14)                                                                                         \
    CASE(Protocol, 15)                                                                                                 \
    CASE(DeviceType, 16)                                                                                               \
    CASE(Category, 17)                                                                                                 \
    CASE(IsCamera, 18)                                                                                                 \
    CASE(UseBasicOrDigestAuth, 19)                                                                                     \
    CASE(UserAgent, 20)                                                                                                \
    CASE(HasRecorded, 21)                                                                                              \
    CASE(SearchId, 22)                                                                                                 \
    CASE(StartTime, 23)                                                                                                \
    CASE(EndTime, 24)                                                                                                  \
    CASE(DemoDeviceFriendlyName, 25)                                                                                   \
    CASE(IsDemoDevice, 26)                                                                                             \
    CASE(ApnSeverityLevel, 27)                                                                                         \
    CASE(ResolutionCmd, 28)                                                                                            \
    CASE(IsPtzDisabled, 29)                                                                                            \
    CASE(IsOffline, 32)                                                                                                \
    CASE(IsRoot, 33)                                                                                                   \
    CASE(InputChannel, 34)                                                                                             \
    CASE(ModelName, 35)                                                                                                \
    CASE(BonjourName, 36)                                                                                              \
    CASE(Profile, 37)                                                                                                  \
    CASE(TransportProtocol, 38)                                                                                        \
    CASE(SnapshotUri, 39)                                                                                              \
    CASE(MediaServiceAddress, 40)                                                                                      \
    CASE(StreamUri, 41)                                                                                                \
    CASE(Time, 42)                                                                                                     \
    CASE(Comment, 43)                                                                                                  \
    CASE(UUID, 44)                                                                                                     \
    CASE(SavedImagePath, 45)                                                                                           \
    CASE(SavedMoviePath, 46)                                                                                           \
    CASE(PreviewFileOffset, 47)                                                                                        \
    CASE(PreviewFileLen, 48)                                                                                           \
    CASE(MovieFileSize, 49)                                                                                            \
    CASE(NeedAudio, 51)                                                                                                \
    CASE(AudioCodec, 52)                                                                                               \
    CASE(FramesPerSecond, 53)                                                                                          \
    CASE(PTZServiceAddress, 54)                                                                                        \
    CASE(RequestCounter, 55)                                                                                           \
    CASE(State, 56)                                                                                                    \
    CASE(NeedCredentials, 57)                                                                                          \
    CASE(EncoderNumber, 58)                                                                                            \
    CASE(Address2, 59)                                                                                                 \
    CASE(Port2, 60)                                                                                                    \
    CASE(AutoResolutionWidth, 61)                                                                                      \
    CASE(AutoResolutionHeight, 62)                                                                                     \
    CASE(IsRecording, 63)                                                                                              \
    CASE(Schedule, 64)                                                                                                 \
    CASE(Duration, 65)                                                                                                 \
    CASE(Angle, 66)                                                                                                    \
    CASE(IsRecordingOnMotion, 67)                                                                                      \
    CASE(IsRecordingOnSchedule, 68)                                                                                    \
    CASE(EventId, 69)                                                                                                  \
    CASE(Cookie, 70)                                                                                                   \
    CASE(IsMuted, 71)                                                                                                  \
    CASE(ContinuousRecordingFramerateMilliseconds, 72)                                                                 \
    CASE(EventRecordingFramerateMilliseconds, 73)                                                                      \
    CASE(ClientRule, 74)                                                                                               \
    CASE(IsShowingTime, 75)                                                                                            \
    CASE(IsShowingName, 76)                                                                                            \
    CASE(IsShowingParentName, 77)                                                                                      \
    CASE(IsOptional, 78)                                                                                               \
    CASE(Capacity, 79)                                                                                                 \
    CASE(Available, 80)                                                                                                \
    CASE(FirstName, 81)                                                                                                \
    CASE(LastName, 82)                                                                                                 \
    CASE(MiddleName, 83)                                                                                               \
    CASE(Body, 84)                                                                                                     \
    CASE(Speed, 85)                                                                                                    \
    CASE(PortRTSP, 86)                                                                                                 \
    CASE(VideoCodec, 87)                                                                                               \
    CASE(IsNew, 88)                                                                                                    \
    CASE(ScheduleInEvent, 89)                                                                                          \
    CASE(ScheduleMailOnMotion, 90)                                                                                     \
    CASE(FtpUpload, 91)                                                                                                \
    CASE(ScheduleiPhonePushOnMotion, 92)                                                                               \
    CASE(FishEye, 93)                                                                                                  \
    CASE(Token, 94)                                                                                                    \
    CASE(CloudId, 95)                                                                                                  \
    CASE(RtspPort2, 96)                                                                                                \
    CASE(CooldowniPhoneNotificationsSeconds, 97)                                                                       \
    CASE(CooldownEmailNotificationsSeconds, 98)                                                                        \
    CASE(A, 101)                                                                                                       \
    CASE(B, 102)                                                                                                       \
    CASE(C, 103)                                                                                                       \
    CASE(D, 104)                                                                                                       \
    CASE(E, 105)                                                                                                       \
    CASE(F, 106)                                                                                                       \
    CASE(G, 107)                                                                                                       \
    CASE(H, 108)                                                                                                       \
    CASE(I, 109)                                                                                                       \
    CASE(J, 110)                                                                                                       \
    CASE(K, 111)                                                                                                       \
    CASE(L, 112)                                                                                                       \
    CASE(M, 113)                                                                                                       \
    CASE(N, 114)                                                                                                       \
    CASE(O, 115)                                                                                                       \
    CASE(P, 116)                                                                                                       \
    CASE(Q, 117)                                                                                                       \
    CASE(R, 118)                                                                                                       \
    CASE(S, 119)                                                                                                       \
    CASE(T, 120)                                                                                                       \
    CASE(U, 121)                                                                                                       \
    CASE(V, 122)                                                                                                       \
    CASE(W, 123)                                                                                                       \
    CASE(X, 124)                                                                                                       \
    CASE(Y, 125)                                                                                                       \
    CASE(Z, 126)                                                                                                       \
    CASE(OnvifHeader, 150)                                                                                             \
    CASE(appHasDemoDevices, 200)                                                                                       \
    CASE(appUrl, 205)                                                                                                  \
    CASE(appAboutAppUrl, 206)                                                                                          \
    CASE(appAboutPartnerUrl, 221)                                                                                      \
    CASE(appBuiltInHelpUrl, 207)                                                                                       \
    CASE(appTechSupportWebUrlPartner, 209)                                                                             \
    CASE(appTechSupportEmailUrl, 210)                                                                                  \
    CASE(appTechSupportPhoneUrl, 211)                                                                                  \
    CASE(appFriendlyName, 212)                                                                                         \
    CASE(appIsPTZAvailable, 213)                                                                                       \
    CASE(appIsRecordedVideoAvailable, 214)                                                                             \
    CASE(appIsCellTransparent, 215)                                                                                    \
    CASE(appHasIpCameras, 216)                                                                                         \
    CASE(appHasWebServers, 217)                                                                                        \
    CASE(appAddWebServerString, 218)                                                                                   \
    CASE(appWebServersString, 219)                                                                                     \
    CASE(appHasAboutDeveloperScreen, 220)                                                                              \
    CASE(appHasDiscovery, 222)                                                                                         \
    CASE(appIsGlobalActionsAvailable, 224)                                                                             \
    CASE(appHasEventMonitoring, 225)                                                                                   \
    CASE(appHasDeviceRules, 226)                                                                                       \
    CASE(appBundleId, 227)                                                                                             \
    CASE(appMainWindowTitle, 228)                                                                                      \
    CASE(appBundleVersion, 229)                                                                                        \
    CASE(RtspDriver, 300)                                                                                              \
    CASE(Role, 305)                                                                                                    \
    CASE(FriendlyName, 306)                                                                                            \
    CASE(Reference, 307)                                                                                               \
    CASE(ApnsDeviceId, 308)                                                                                            \
    CASE(Recipient, 310)                                                                                               \
    CASE(iCloudId, 311)                                                                                                \
    CASE(Version, 312)                                                                                                 \
    CASE(Inactive, 313)                                                                                                \
    CASE(FriendlyDeviceTypeName, 315)                                                                                  \
    CASE(IsRecorder, 317)                                                                                              \
    CASE(IsDisk, 318)                                                                                                  \
    CASE(PtzCapabilities, 1000)                                                                                        \
    CASE(IsApnSupported, 1001)                                                                                         \
    CASE(CapsNumberOfInputs, 1002)                                                                                     \
    CASE(NeedMonitorCameraMD, 5000)                                                                                    \
    CASE(CameraAnalyticsLast, 5999)                                                                                    \
    CASE(MotionDetection, 6000)                                                                                        \
    CASE(MdSensitivity, 6001)                                                                                          \
    CASE(BackgroundSubstractor, 6002)                                                                                  \
    CASE(ServerFaceDetection, 6010)                                                                                    \
    CASE(ServerObjectDetection, 6011)                                                                                  \
    CASE(ServerPersonDetection, 6012)                                                                                  \
    CASE(ServerAnalyticsLast, 6999)                                                                                    \
    CASE(MotionDetectionPolygons, 7000)                                                                                \
    CASE(IsThumbRequested, 10000)                                                                                      \
    CASE(IsSessionObtained, 10001)                                                                                     \
    CASE(Length, 10002)                                                                                                \
    CASE(OpenedLiveVideoStreamsCount, 10003)                                                                           \
    CASE(CurrentUUID, 10004)                                                                                           \
    CASE(CalculatedAutoIncrementedInt, 10100)                                                                          \
    CASE(CalculatedBase64Credentials, 10101)                                                                           \
    CASE(CalculatedTimestamp, 10102)                                                                                   \
    CASE(Tmp, 10103)                                                                                                   \
    CASE(TmpSegments, 10104)                                                                                           \
    CASE(TmpEvents, 10105)                                                                                             \
    CASE(ConnectingMessage, 10106)                                                                                     \
    CASE(CurrentOnlineState, 10007)                                                                                    \
    CASE(CurrentAddressRedirected, 10008)                                                                              \
    CASE(UseIce, 10009)                                                                                                \
    CASE(TmpDelayLogin, 10010)                                                                                         \
    CASE(CalculatedBase64PasswordDigest, 10011)                                                                        \
    CASE(CalculatedBase64DigestNonce, 10012)

namespace nvr {

// The underlying type is std::int64_t, so every raw value up to 10106 fits and rawValue needs no
// narrowing. Each enumerator takes its number from the list, never from its position: after
// Password = 12 comes IsPtz_Deprecated = 14, and no enumerator has 13. Being an enum class keeps
// enumerators such as Name, UUID and the one-letter ones inside ParamName::, so they cannot clash
// with nvr::name or other identifiers in the namespace. A ParamName can still hold an unlisted
// number through a cast, so the listed cases do not cover every value a switch might see.
enum class ParamName : std::int64_t {
// Turns each CASE(name, raw) line into an enumerator with an explicit value. For example,
// CASE(Port, 9) becomes Port = 9, and CASE(Port2, 60) becomes Port2 = 60. C++ allows a trailing
// comma after the last enumerator, so the expansion needs no special last line.
#define VT_DECLARE_CASE(name, raw) name = raw,
    // Adding, renaming or renumbering a parameter happens only in VT_PARAM_NAME_CASES above; the
    // enum and the table both follow on the next build. An enum may repeat values, so nothing here
    // rejects two lines with the same raw value. Check each new number against the list by hand to
    // keep number-to-case lookup unambiguous.
    VT_PARAM_NAME_CASES(VT_DECLARE_CASE)
#undef VT_DECLARE_CASE
};

// Pairs one ParamName with the text of its identifier; kParamNameTable holds one entry per CASE
// line and is built from the same list. The table keeps declaration order, so a scan for a raw
// value cannot stop at the first larger number or use binary search. For example,
// appAboutPartnerUrl (221) comes before appBuiltInHelpUrl (207), and the run from
// CurrentOnlineState (10007) to CalculatedBase64DigestNonce (10012) follows ConnectingMessage
// (10106).
struct ParamNameEntry {
    // The enumerator itself; its number is rawValue(value), for example 2 for ParamName::Name.
    ParamName value;
    // The identifier produced by #name, exactly as written in the list with case and underscores
    // kept, for example "IsPtz_Deprecated", "appBundleId" or "CalculatedBase64Credentials". It
    // views a string literal, which lives for the whole program, so entries never dangle even in a
    // constexpr table.
    std::string_view name;
};

// Every case with its name, in declaration order.
inline constexpr std::array kParamNameTable{
#define VT_TABLE_ENTRY(name, raw) ParamNameEntry{ParamName::name, #name},
    VT_PARAM_NAME_CASES(VT_TABLE_ENTRY)
#undef VT_TABLE_ENTRY
};
// Pins the number of CASE lines, so adding or removing a line fails the build until this number
// changes too; renumbering an existing case leaves the count alone and is not caught here. The
// count says nothing about raw values: the highest is 10106, far above the number of cases,
// because the list has gaps (13, 30, 31, 50, 99, 100 and more) that no enumerator takes.
static_assert(kParamNameTable.size() == 189);

// A plain cast to the int64 underlying type, usable in constant expressions. For example,
// rawValue(ParamName::Session) is 8 and rawValue(ParamName::PtzCapabilities) is 1000, and a
// ParamName built by casting an unlisted number gives that same number back. nvr also has rawValue
// for NVRUserRole and PTZCommand; overload resolution picks one by argument type, and the
// PTZCommand version returns text rather than a number.
constexpr std::int64_t rawValue(ParamName value) {
    return static_cast<std::int64_t>(value);
}

// The case whose raw value is `raw`; no case for any other number.
std::optional<ParamName> paramNameFromRaw(std::int64_t raw);

// The case's name as declared (for logs and diagnostics).
std::string_view name(ParamName value);

} // namespace nvr
