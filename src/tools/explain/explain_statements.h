// preluxa-explain's own statements: read-only diagnostics the generator does
// not need, each reading only tables and columns the generator reads. The
// conditions are the generator's own, evaluated by the server, so that a
// verdict never differs from what the badge statement decides. Templates as
// in lookup/statements.h: %s a text (escaped), %% one percent sign.
#pragma once

// Every row of the terminal, whatever its status (%s: terminal name).
inline constexpr const char kExplainTerminalRows[] =
    "SELECT TRMMOD, TRMSAL, TrmSpr, TrmLiz, TrmMnd, TrmSta, "
    "((TrmSta <> 4 AND TrmSta <> 8) OR TrmSta IS NULL) IS TRUE "
    "FROM Orvadat.Orv1140Trm WHERE TrmNam = '%s'";

// The terminal's client assignments, whatever their status (%s: terminal
// name); the last column tells whether the assignment count takes the row.
inline constexpr const char kExplainAssignments[] =
    "SELECT TfzLiz, TfzMnd, TfzSta, ((TfzSta <> 4 AND TfzSta <> 8) OR TfzSta IS NULL) IS TRUE "
    "FROM Orvadat.Orv115Tfz WHERE TfzTrm = '%s' ORDER BY TfzLiz, TfzMnd, TfzSta";

// The terminal's readers, whatever their status (%s: terminal name).
inline constexpr const char kExplainReaders[] =
    "SELECT ZlsLes, ZlsZko, ZlsSta, ((ZlsSta <> 4 AND ZlsSta <> 8) OR ZlsSta IS NULL) IS TRUE "
    "FROM Orvadat.Orv401Zls WHERE ZlsTrm = '%s' ORDER BY ZlsLes, ZlsSta";

// The badge row with the badge statement's conditions, each on its own (%s:
// terminal name, badge number): valid today, active, starts after today,
// ended before today, and the number of the terminal's assignment rows of
// its licence and client (the join of the statement for terminals with
// client assignments).
inline constexpr const char kExplainBadge[] =
    "SELECT AswNum, date_format(AswGvo,'%%Y-%%m-%%d'), date_format(AswGbi,'%%Y-%%m-%%d'), "
    "AswPnr, AswBkl, AswBk2, AswGrp, AswAtp, AswSal, AswSpr, AswPin, AswLiz, AswMnd, AswSta, "
    "((curdate() >= AswGvo AND AswGbi IS NULL) OR (curdate() <= AswGbi AND AswGvo IS NULL) OR "
    "(curdate() >= AswGvo AND curdate() <= AswGbi)) IS TRUE, "
    "((AswSta <> 4 AND AswSta <> 8) OR AswSta IS NULL) IS TRUE, "
    "(AswGvo > curdate()) IS TRUE, (AswGbi < curdate()) IS TRUE, "
    "(SELECT COUNT(*) FROM Orvadat.Orv115Tfz WHERE TFZTRM = '%s' AND ASWLIZ = TFZLIZ AND "
    "ASWMND = TFZMND) FROM Orvadat.Orv301Asw WHERE AswNum = '%s'";

// The badge's location links with the badge statement's conditions (%s:
// badge number): code taken, status taken, and the location's short text
// and status.
inline constexpr const char kExplainLinks[] =
    "SELECT AwvSto, AwvCod, AwvSta, (AWVCOD <> 8 OR AWVCOD IS NULL) IS TRUE, "
    "((AwvSta <> 4 AND AwvSta <> 8) OR AwvSta IS NULL) IS TRUE, "
    "(SELECT StoKtx FROM Orvadat.Orv113Sto WHERE StoNum = AwvSto LIMIT 1), "
    "(SELECT StoSta FROM Orvadat.Orv113Sto WHERE StoNum = AwvSto LIMIT 1) "
    "FROM Orvadat.Orv113Awv WHERE AwvNum = '%s' ORDER BY AwvSto, AwvCod, AwvSta";

// The badge's booking classes, highest priority first, with the number of
// the terminal's time rows (M35BCH '1') and access rows (M35BCH '0') of each
// (%s: terminal name, terminal name, badge number).
inline constexpr const char kExplainClasses[] =
    "SELECT AwbBkl, AwbZuv, "
    "(SELECT COUNT(*) FROM Orvadat.MGSST35P WHERE M35Trm = '%s' AND M35BCH = '1' AND "
    "M35Bkl = AwbBkl), "
    "(SELECT COUNT(*) FROM Orvadat.MGSST35P WHERE M35Trm = '%s' AND M35BCH = '0' AND "
    "M35Bkl = AwbBkl) "
    "FROM Orvadat.Orv301Awb WHERE AWBASW = '%s' ORDER BY AwbZuv DESC, AwbBkl";

// Today's date on the server, as the badge statement sees it.
inline constexpr const char kExplainServerDate[] = "SELECT date_format(curdate(),'%%Y-%%m-%%d')";

// Every definition of the terminal's display set (%s: terminal name), with
// the conditions of the generator's terminal-level definitions statement
// each on its own: the terminal's licence and client or the creator KORVALD;
// status taken; the number of label rows in list 220001 for the terminal's
// language and that label; the value code in list 220002 and the number of
// its rows.
inline constexpr const char kExplainTerminalDefinitions[] =
    "SELECT MsdLfd, MsdSpl, MsdTxt, MsdAnz, MsdWrt, MsdLiz, MsdMnd, MSDERF, MsdSta, "
    "((TrmMnd = MsdMnd AND TrmLiz = MsdLiz) OR MSDERF = 'KORVALD') IS TRUE, "
    "((MsdSta <> 4 AND MsdSta <> 8) OR MsdSta IS NULL) IS TRUE, "
    "(SELECT COUNT(*) FROM Orvadat.Orv102Whl WHERE FtxNumSpr = 220001 AND FtxWhl = MsdAnz "
    "AND FtxSpr = TrmSpr), (SELECT FtxT50 FROM Orvadat.Orv102Whl WHERE FtxNumSpr = 220001 "
    "AND FtxWhl = MsdAnz AND FtxSpr = TrmSpr LIMIT 1), (SELECT FTXT10 FROM Orvadat.Orv102Whl "
    "WHERE FtxNumSpr = 220002 AND FtxWhl = MsdWrt AND FtxSpr = TrmSpr LIMIT 1), "
    "(SELECT COUNT(*) FROM Orvadat.Orv102Whl WHERE FtxNumSpr = 220002 AND FtxWhl = MsdWrt "
    "AND FtxSpr = TrmSpr) FROM Orvadat.Orv1140Trm, Orvadat.Orv119Msd "
    "WHERE TrmNam = '%s' AND TrmSal = MsdSal ORDER BY MsdLfd, MsdSta, MsdAnz, MsdWrt";

// Every definition of the badge's own display set (%s: badge number), as
// above for the badge-level statement, which asks no licence or client (the
// tenth column is always 1), in the badge's language.
inline constexpr const char kExplainBadgeDefinitions[] =
    "SELECT MsdLfd, MsdSpl, MsdTxt, MsdAnz, MsdWrt, MsdLiz, MsdMnd, MSDERF, MsdSta, 1, "
    "((MsdSta <> 4 AND MsdSta <> 8) OR MsdSta IS NULL) IS TRUE, "
    "(SELECT COUNT(*) FROM Orvadat.Orv102Whl WHERE FtxNumSpr = 220001 AND FtxWhl = MsdAnz "
    "AND FtxSpr = AswSpr), (SELECT FtxT50 FROM Orvadat.Orv102Whl WHERE FtxNumSpr = 220001 "
    "AND FtxWhl = MsdAnz AND FtxSpr = AswSpr LIMIT 1), (SELECT FTXT10 FROM Orvadat.Orv102Whl "
    "WHERE FtxNumSpr = 220002 AND FtxWhl = MsdWrt AND FtxSpr = AswSpr LIMIT 1), "
    "(SELECT COUNT(*) FROM Orvadat.Orv102Whl WHERE FtxNumSpr = 220002 AND FtxWhl = MsdWrt "
    "AND FtxSpr = AswSpr) FROM Orvadat.Orv301Asw, Orvadat.Orv119Msd "
    "WHERE AswNum = '%s' AND AswSal = MsdSal ORDER BY MsdLfd, MsdSta, MsdAnz, MsdWrt";
