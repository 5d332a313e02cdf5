// The token texts of the thin-client protocol: the first field of the
// client's command lines and of many server lines. One table of 44 entries
// in a fixed order, and a named constant for each entry.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace om::tokens {

// Positions in kAll.
enum TokenIndex : std::size_t {
    kA, kAC, kADTKT, kANAM, kATKT, kAURL, kBG, kBEGINTUNNEL, kCV, kDW, kOMVT,
    kOVT, kEG, kENDTUNNEL, kEXIT, kFPSHAKE, kPERSIST, kPT, kAREQ, kSLEEP, kStart,
    kSUSPEND, kVC, kDM, kReqExit, kSvUrl, kPrint, kFPERR, kSWDS, kShWrkDlg,
    kClWrkDlg, kShErrDlg, kAuthExpr, kSECURE, kCDA, kAWI, kAWAI, kDLHI, kAWP,
    kAWBTF, kDLSI, kSCHOK, kLgCxt, kStOmb,
    kTokenCount
};

inline constexpr std::array<std::string_view, kTokenCount> kAll = {
    "A", "AC", "ADTKT", "ANAM", "ATKT", "AURL", "BG", "BEGINTUNNEL", "CV", "DW", "OMVT",
    "OVT", "EG", "ENDTUNNEL", "EXIT", "FPSHAKE", "PERSIST", "PT", "AREQ", "SLEEP", "Start",
    "SUSPEND", "VC", "DM", "ReqExit", "SvUrl", "Print", "FPERR", "SWDS", "ShWrkDlg",
    "ClWrkDlg", "ShErrDlg", "AuthExpr", "SECURE", "CDA", "AWI", "AWAI", "DLHI", "AWP",
    "AWBTF", "DLSI", "SCHOK", "LgCxt", "StOmb",
};
static_assert(kAll.size() == 44);

// Client commands read by the session context.
inline constexpr std::string_view A = kAll[kA];
inline constexpr std::string_view AC = kAll[kAC];
inline constexpr std::string_view ADTKT = kAll[kADTKT];
inline constexpr std::string_view ANAM = kAll[kANAM];
inline constexpr std::string_view BEGINTUNNEL = kAll[kBEGINTUNNEL];
inline constexpr std::string_view CV = kAll[kCV];
inline constexpr std::string_view DW = kAll[kDW];
inline constexpr std::string_view ENDTUNNEL = kAll[kENDTUNNEL];
inline constexpr std::string_view EXIT = kAll[kEXIT];
inline constexpr std::string_view FPSHAKE = kAll[kFPSHAKE];
inline constexpr std::string_view PERSIST = kAll[kPERSIST];
inline constexpr std::string_view Start = kAll[kStart];
inline constexpr std::string_view SUSPEND = kAll[kSUSPEND];
inline constexpr std::string_view VC = kAll[kVC];

// Batch brackets of the client.
inline constexpr std::string_view BG = kAll[kBG];
inline constexpr std::string_view EG = kAll[kEG];

// Written by the protocol packet and the handshake reply.
inline constexpr std::string_view ATKT = kAll[kATKT];
inline constexpr std::string_view AURL = kAll[kAURL];
inline constexpr std::string_view OMVT = kAll[kOMVT];
inline constexpr std::string_view OVT = kAll[kOVT];
inline constexpr std::string_view PT = kAll[kPT];
inline constexpr std::string_view AREQ = kAll[kAREQ];
inline constexpr std::string_view DM = kAll[kDM];
inline constexpr std::string_view SvUrl = kAll[kSvUrl];
inline constexpr std::string_view Print = kAll[kPrint];
inline constexpr std::string_view FPERR = kAll[kFPERR];
inline constexpr std::string_view SWDS = kAll[kSWDS];
inline constexpr std::string_view ShWrkDlg = kAll[kShWrkDlg];
inline constexpr std::string_view ClWrkDlg = kAll[kClWrkDlg];
inline constexpr std::string_view ShErrDlg = kAll[kShErrDlg];
inline constexpr std::string_view AuthExpr = kAll[kAuthExpr];
inline constexpr std::string_view SECURE = kAll[kSECURE];
inline constexpr std::string_view CDA = kAll[kCDA];
inline constexpr std::string_view AWI = kAll[kAWI];
inline constexpr std::string_view AWAI = kAll[kAWAI];
inline constexpr std::string_view DLHI = kAll[kDLHI];
inline constexpr std::string_view AWP = kAll[kAWP];
inline constexpr std::string_view AWBTF = kAll[kAWBTF];
inline constexpr std::string_view DLSI = kAll[kDLSI];
inline constexpr std::string_view SCHOK = kAll[kSCHOK];
inline constexpr std::string_view LgCxt = kAll[kLgCxt];
inline constexpr std::string_view StOmb = kAll[kStOmb];

// In the table, used by nothing in the server.
inline constexpr std::string_view SLEEP = kAll[kSLEEP];
inline constexpr std::string_view ReqExit = kAll[kReqExit];

}  // namespace om::tokens
