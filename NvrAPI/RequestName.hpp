/*
 * Defines the RequestName enum and its helpers from one X-macro list, VT_REQUEST_NAME_CASES, which
 * the enum, the name table here and the two switches in RequestName.cpp each expand with their own
 * CASE macro. Because every view comes from that one list, a line added or removed there shows up
 * in all of them at once; only the static_assert count has to be edited by hand. Raw values are
 * written out, not counted, so a line's position sets its place in the table but never its number.
 * Numbers become cases through requestNameFromRaw and go back through rawValue, and labels come
 * from name or the table.
 */
#pragma once

// Request numbers of the recorder's request protocol; the raw values are the recorder's own, gaps included.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// One line per case, in declaration order: CASE(case, raw value).
#define VT_REQUEST_NAME_CASES(CASE)                                                                                    \
    CASE(Init0, 0)                                                                                                     \
    CASE(Init1, 1)                                                                                                     \
    CASE(Init2, 2)                                                                                                     \
    CASE(Init3, 3)                                                                                                     \
    CASE(Init4, 4)                                                                                                     \
    CASE(Init5, 5)                                                                                                     \
    CASE(Init6, 6)                                                                                                     \
    CASE(Init7, 7)                                                                                                     \
    CASE(Init8, 8)                                                                                                     \
    CASE(Init9, 9)                                                                                                     \
    CASE(Init10, 10)                                                                                                   \
    CASE(Init11, 11)                                                                                                   \
    CASE(Init12, 12)                                                                                                   \
    CASE(InitOptional0, 20)                                                                                            \
    CASE(InitOptional1, 21)                                                                                            \
    CASE(InitOptional2, 22)                                                                                            \
    CASE(InitOptional3, 23)                                                                                            \
    CASE(InitOptional4, 24)                                                                                            \
    CASE(InitOptional5, 25)                                                                                            \
    CASE(InitOptional6, 26)                                                                                            \
    CASE(InitOptional7, 27)                                                                                            \
    CASE(InitOptional8, 28)                                                                                            \
    CASE(InitOptional9, 29)                                                                                            \
    CASE(InitOptional10, 30)                                                                                           \
    CASE(InitialConnect, 31)                                                                                           \
    CASE(GetRecorders, 100)                                                                                            \
    CASE(GetVideo, 101)                                                                                                \
    CASE(GetJpegSnapshot, 102)                                                                                         \
    CASE(GetAudio, 103)                                                                                                \
    CASE(ListResolutions, 104)                                                                                         \
    CASE(ListCamerasForRecorder, 105)                                                                                  \
    CASE(GetSessionIdForRecorder, 106)                                                                                 \
    CASE(GetJpegRecorded, 107)                                                                                         \
    CASE(GetRecordedInfo, 108)                                                                                         \
    CASE(GetRecordedInfoOldest, 109)                                                                                   \
    CASE(RemoveRecordedVideo, 110)                                                                                     \
    CASE(GetSpaceUsed, 111)                                                                                            \
    CASE(GetEvents, 112)                                                                                               \
    CASE(LastEvent, 113)                                                                                               \
    CASE(RecentEvents, 114)                                                                                            \
    CASE(GetSearchId, 115)                                                                                             \
    CASE(GetLiveStreamId, 116)                                                                                         \
    CASE(GetRecordedTimestamp, 117)                                                                                    \
    CASE(GetRecordedSpeed, 118)                                                                                        \
    CASE(SetTriggerOn, 119)                                                                                            \
    CASE(SetTriggerOff, 120)                                                                                           \
    CASE(PostImageRec, 121)                                                                                            \
    CASE(PrevSequence, 122)                                                                                            \
    CASE(NextSequence, 123)                                                                                            \
    CASE(GetLayerImage, 124)                                                                                           \
    CASE(GetMapPoints, 125)                                                                                            \
    CASE(GetEventThumbnail, 126)                                                                                       \
    CASE(ListGlobalActions, 127)                                                                                       \
    CASE(InvokeGlobalAction, 128)                                                                                      \
    CASE(RTSP, 129)                                                                                                    \
    CASE(ListCameraTypes, 130)                                                                                         \
    CASE(GetCameraType, 131)                                                                                           \
    CASE(GetCameraInstanceType, 132)                                                                                   \
    CASE(AddCamera, 133)                                                                                               \
    CASE(ListCameras, 134)                                                                                             \
    CASE(RemoveCamera, 135)                                                                                            \
    CASE(UpdateCamera, 136)                                                                                            \
    CASE(ImportCameras, 137)                                                                                           \
    CASE(ListStorages, 138)                                                                                            \
    CASE(UpdateStorage, 139)                                                                                           \
    CASE(AddSchedule, 140)                                                                                             \
    CASE(ListSchedules, 141)                                                                                           \
    CASE(RemoveSchedule, 142)                                                                                          \
    CASE(UpdateSchedule, 143)                                                                                          \
    CASE(AddMapInfo, 144)                                                                                              \
    CASE(ListMapInfo, 145)                                                                                             \
    CASE(RemoveMapInfo, 146)                                                                                           \
    CASE(UpdateMapInfo, 147)                                                                                           \
    CASE(GetMapImage, 148)                                                                                             \
    CASE(UpdateMapImage, 149)                                                                                          \
    CASE(AddUser, 150)                                                                                                 \
    CASE(ListUsers, 151)                                                                                               \
    CASE(RemoveUser, 152)                                                                                              \
    CASE(UpdateUser, 153)                                                                                              \
    CASE(GetSystemInfo, 158)                                                                                           \
    CASE(SetSystemInfo, 159)                                                                                           \
    CASE(SetSystemCloud, 160)                                                                                          \
    CASE(ImportSystemInfo, 161)                                                                                        \
    CASE(GetSystemLog, 162)                                                                                            \
    CASE(GetCameraStatus, 163)                                                                                         \
    CASE(MailTest, 164)                                                                                                \
    CASE(GetMailAccount, 165)                                                                                          \
    CASE(UpdateMailAccount, 166)                                                                                       \
    CASE(GetFtpAccount, 167)                                                                                           \
    CASE(UpdateFtpAccount, 168)                                                                                        \
    CASE(GetFtpHistory, 169)                                                                                           \
    CASE(ListAutodetectedCameras, 170)                                                                                 \
    CASE(GetMotionPolygons, 171)                                                                                       \
    CASE(UpdateMotionPolygons, 172)                                                                                    \
    CASE(RemoveMotionPolygons, 173)                                                                                    \
    CASE(CreatePairingCode, 174)                                                                                       \
    CASE(GetCloudToken, 175)                                                                                           \
    CASE(UpdateCloudToken, 176)                                                                                        \
    CASE(RemoveCloudToken, 177)                                                                                        \
    CASE(GetCloudUploadHistory, 180)                                                                                   \
    CASE(UpdateLiveStream, 181)                                                                                        \
    CASE(Download, 182)                                                                                                \
    CASE(PtzContUp, 200)                                                                                               \
    CASE(PtzContDown, 201)                                                                                             \
    CASE(PtzContLeft, 202)                                                                                             \
    CASE(PtzContRight, 203)                                                                                            \
    CASE(PtzContUpLeft, 204)                                                                                           \
    CASE(PtzContUpRight, 205)                                                                                          \
    CASE(PtzContDownLeft, 206)                                                                                         \
    CASE(PtzContDownRight, 207)                                                                                        \
    CASE(PtzContZoomIn, 208)                                                                                           \
    CASE(PtzContZoomOut, 209)                                                                                          \
    CASE(PtzContStop, 210)                                                                                             \
    CASE(PtzContZoomStop, 211)                                                                                         \
    CASE(PtzRelativeUp, 212)                                                                                           \
    CASE(PtzRelativeDown, 213)                                                                                         \
    CASE(PtzRelativeLeft, 214)                                                                                         \
    CASE(PtzRelativeRight, 215)                                                                                        \
    CASE(PtzRelativeUpLeft, 216)                                                                                       \
    CASE(PtzRelativeUpRight, 217)                                                                                      \
    CASE(PtzRelativeDownLeft, 218)                                                                                     \
    CASE(PtzRelativeDownRight, 219)                                                                                    \
    CASE(PtzRelativeZoomIn, 220)                                                                                       \
    CASE(PtzRelativeZoomOut, 221)                                                                                      \
    CASE(PtzGotoPreset, 222)                                                                                           \
    CASE(ListPtzPresets, 223)                                                                                          \
    CASE(APNSSubscribe, 224)                                                                                           \
    CASE(APNSUnsubscribe, 225)                                                                                         \
    CASE(AddDriverDetector, 226)                                                                                       \
    CASE(GetDriverDetector, 227)                                                                                       \
    CASE(GetDriverDetectorImage, 228)                                                                                  \
    CASE(DeleteDriverDetector, 229)                                                                                    \
    CASE(AddMotionSearch, 230)                                                                                         \
    CASE(GetMotionSearch, 231)                                                                                         \
    CASE(GetMotionSearchImage, 232)                                                                                    \
    CASE(DeleteMotionSearch, 233)                                                                                      \
    CASE(GetVmdState, 300)                                                                                             \
    CASE(User0, 301)                                                                                                   \
    CASE(User1, 302)                                                                                                   \
    CASE(User2, 303)                                                                                                   \
    CASE(User3, 304)                                                                                                   \
    CASE(User4, 305)                                                                                                   \
    CASE(User5, 306)                                                                                                   \
    CASE(User6, 307)                                                                                                   \
    CASE(User7, 308)                                                                                                   \
    CASE(User8, 309)                                                                                                   \
    CASE(User9, 310)                                                                                                   \
    CASE(None, 1000)

namespace nvr {

// Each case's value is the number given in the list, not its position: Init12 is 12 but
// InitOptional0 is 20, and None is 1000. Numbers in the gaps (13 to 19, 32 to 99, 154 to 157, 178
// to 179, 183 to 199, 234 to 299, 311 to 999) and anything below 0 or above 1000 name no case. A
// cast of such a number still compiles, because it fits the std::int64_t underlying type, so
// numbers from the wire go through requestNameFromRaw instead.
enum class RequestName : std::int64_t {
// Expands each list line to "name = raw,"; the comma after the last case, None = 1000, is allowed
// in an enum body. The enum by itself accepts two names with one value, so a repeated number is
// caught only by the switch built from the same list in RequestName.cpp.
#define VT_DECLARE_CASE(name, raw) name = raw,
    // The list is in ascending raw order as it stands, so the enum and the table both read from 0
    // up to 1000; nothing here depends on that order, since every value is explicit.
    VT_REQUEST_NAME_CASES(VT_DECLARE_CASE)
#undef VT_DECLARE_CASE
};

// Pairs a case with its declared identifier so code can walk all cases and their labels without a
// switch, e.g. to print every request a recorder may receive.
struct RequestNameEntry {
    // Holds the enum case itself; its raw number is found with rawValue.
    RequestName value;
    // Views the string literal made by stringizing the identifier, e.g. "GetVideo", so it has
    // static storage and never dangles. The text is exactly what name() returns for the same case,
    // because both stringize the same list entry.
    std::string_view name;
};

// Every case with its name, in declaration order.
inline constexpr std::array kRequestNameTable{
#define VT_TABLE_ENTRY(name, raw) RequestNameEntry{RequestName::name, #name},
    VT_REQUEST_NAME_CASES(VT_TABLE_ENTRY)
#undef VT_TABLE_ENTRY
};
// The table's type is deduced from its initializer as std::array<RequestNameEntry, N>, with N the
// number of list lines, so this count check is the one place a change to the list must also be
// made by hand. The 148 tallies as 13 Init, 11 InitOptional, InitialConnect, 54 cases from 100 to
// 153, 20 from 158 to 177, 3 from 180 to 182, 34 from 200 to 233, 11 from 300 to 310, and None.
// Adding a line without bumping the number, or deleting one, stops the build here.
static_assert(kRequestNameTable.size() == 148);

// Usable in constant expressions, so a check such as rawValue(RequestName::None) == 1000 can be
// made at compile time. For each declared case, requestNameFromRaw(rawValue(x)) gives back x,
// because the enum values and the switch in RequestName.cpp come from the same list lines.
// Overloads rawValue(RTSPDriver) in the same namespace; the argument's type selects the one used.
constexpr std::int64_t rawValue(RequestName value) {
    // The cast is exact because the underlying type is std::int64_t, so even a value made by
    // casting an unlisted number comes back unchanged, e.g. 15 stays 15.
    return static_cast<std::int64_t>(value);
}

// The case whose raw value is `raw`; no case for any other number.
std::optional<RequestName> requestNameFromRaw(std::int64_t raw);

// The case's name as declared (for logs and diagnostics).
std::string_view name(RequestName value);

} // namespace nvr
