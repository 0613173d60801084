"""The hub's protocol-buffer schemas as the servers know them, for proto3.py:
each message is a list of (field number, field name, type, repeated).
Types: uint32, uint64, int32, int64, bool, enum, string, bytes, or the name
of another message of the same package. Enumerations go as their numbers."""


def f(number, name, kind, repeated=False):
    return (number, name, kind, repeated)


GATEWAY = {
    "InvalidPeerReq": [f(1, "PeerID", "string"), f(2, "GCID", "bytes"), f(3, "FileSize", "uint64"),
                       f(4, "Reason", "uint32")],
    "ResourceInfo": [f(1, "GCID", "bytes"), f(2, "FileSize", "uint64")],
    "ResNeedReportReq": [f(1, "PeerID", "string")],
    "ResNeedReportResp": [f(1, "err", "enum"), f(2, "IsFullReport", "uint32")],
    "ReportResReq": [f(1, "PeerID", "string"), f(2, "IsFullReport", "uint32"), f(3, "P2PCapability", "uint32"),
                     f(4, "rcs", "ResourceInfo", True)],
    "ReportResResp": [f(1, "err", "enum")],
    "DeleteResReq": [f(1, "PeerID", "string"), f(2, "rcs", "ResourceInfo", True)],
    "DeleteResResp": [f(1, "err", "enum")],
    "PeerRscInfo": [f(1, "PeerID", "string"), f(2, "PeerIP", "string"), f(3, "TCPPort", "uint32"),
                    f(4, "UDPPort", "uint32"), f(5, "PeerCapability", "uint32")],
    "QueryReq": [f(1, "ProductID", "uint32"), f(2, "SDKVersion", "string"), f(3, "PartnerID", "string"),
                 f(4, "ClientVersion", "string"), f(5, "PeerID", "string"), f(6, "GCID", "bytes"),
                 f(7, "FileSize", "uint64"), f(8, "PeerCapability", "uint32"), f(9, "QueryTimes", "uint32"),
                 f(10, "P2PCapability", "uint32"), f(11, "JWT", "string")],
    "QueryResp": [f(1, "PeerID", "string"), f(2, "GCID", "bytes"), f(3, "FileSize", "uint64"),
                  f(4, "QueryInterval", "uint32"), f(5, "LevelRes", "int32"), f(6, "TotalPeers", "uint32"),
                  f(7, "Code", "enum"), f(8, "Peers", "PeerRscInfo", True)],
}
GATEWAY_COMMID = {"DEFAULT": 0, "RES_NEED_REPORT_REQ": 11, "RES_NEED_REPORT_RESP": 12, "REPORT_RCS_REQ": 13,
                  "REPORT_RCS_RESP": 14, "DELETE_RCS_REQ": 15, "DELETE_RCS_RESP": 16, "QUERY_RES_REQ": 17,
                  "QUERY_RES_RESP": 18, "INVALID_PEER_REQ": 19}

PING = {
    "PingReq": [f(1, "ProductID", "uint32"), f(2, "SDKVersion", "string"), f(3, "PartnerID", "string"),
                f(4, "ClientVersion", "string"), f(5, "PeerID", "string"), f(6, "TCPPort", "uint32"),
                f(7, "UDPPort", "uint32"), f(8, "DownloadingSpeed", "uint32"), f(9, "UploadingSpeed", "uint32"),
                f(10, "MaxDownloadSpeed", "uint32"), f(11, "MaxUploadSpeed", "uint32"),
                f(12, "CurConnNum", "uint32"), f(13, "MaxConnNum", "uint32"), f(14, "PeerCapability", "uint32")],
    "PingResp": [f(1, "code", "enum"), f(2, "PingInterval", "uint32"), f(3, "ClientIP", "string")],
    "Logout": [f(1, "PeerID", "string")],
}
PING_COMMID = {"DEFAULT": 0, "PING_REQ": 51, "PING_RESP": 52, "LOGOUT": 53}

HUB_PROTO = {
    "Header": [f(1, "ProtocolVersion", "uint32"), f(2, "ProtocolFlag", "uint32"), f(3, "Seq", "uint32"),
               f(4, "CmdID", "uint32"), f(5, "BodyLength", "uint32")],
    "ClientInfo": [f(1, "ProductID", "uint32"), f(2, "ProductVersion", "string"), f(3, "PartnerID", "string"),
                   f(4, "PartnerVersion", "string"), f(5, "PeerID", "string")],
    "FileInfo": [f(1, "GCID", "bytes"), f(2, "Filesize", "uint64"), f(3, "CID", "bytes"),
                 f(4, "Ranges", "Range", True), f(5, "RequestURL", "string"), f(6, "RangeFlag", "int32")],
    "UserInfo": [f(1, "UserID", "string"), f(2, "JWT", "string")],
    "NetworkInfo": [f(1, "InternalIP", "bytes"), f(2, "NatType", "int32"), f(3, "UPNPIP", "bytes"),
                    f(4, "UPNPPort", "uint32"), f(5, "IP6", "bytes")],
    "TraceInfo": [f(1, "TraceID", "string")],
    "QueryPeerReq": [f(1, "Client", "ClientInfo"), f(2, "File", "FileInfo"), f(3, "User", "UserInfo"),
                     f(4, "Network", "NetworkInfo"), f(5, "Trace", "TraceInfo"), f(10, "PeerCapability", "uint32"),
                     f(11, "P2pCapability", "uint32"), f(12, "DownloadID", "string"),
                     f(13, "QueryTimes", "uint32")],
    "Range": [f(1, "FilePos", "uint64"), f(2, "Length", "uint64")],
    "QueryPeerResp": [f(1, "Result", "enum"), f(2, "QueryInterval", "uint32"), f(3, "TotalPHubPeers", "int32"),
                      f(4, "DeltaPHubPeers", "int32"), f(5, "TotalXPHubPeers", "int32"),
                      f(6, "DeltaXPHubPeers", "int32"), f(7, "TotalPCDNHubPeers", "int32"),
                      f(8, "DeltaPCDNHubPeers", "int32"), f(9, "PriorityRatio", "int32"), f(10, "P2PID", "uint64"),
                      f(11, "Peers", "Peer", True), f(12, "LevelStrategies", "LevelStrategy", True),
                      f(13, "SuperNodes", "SuperNode", True), f(20, "PHubErrorCode", "int32"),
                      f(21, "XPHubErrorCode", "int32"), f(22, "PcdnHubErrorCode", "int32"),
                      f(23, "IdcHubErrorCode", "int32"), f(24, "SuperNodePoolErrorCode", "int32"),
                      f(25, "P2PIncentiveErrorCode", "int32"), f(26, "TotalP2PIncentivePeers", "int32"),
                      f(27, "DeltaP2PIncentivePeers", "int32")],
    "LevelStrategy": [f(1, "StrategyFlag", "uint32"), f(2, "GlobalThreshold", "uint32"),
                      f(3, "GlobalVIPThreshold", "uint32"), f(4, "TaskThreshold", "uint32"),
                      f(5, "TaskVIPThreshold", "uint32"), f(6, "PeerPriority", "enum"), f(7, "Mode", "enum"),
                      f(8, "ExtraData", "string")],
    "Peer": [f(1, "PeerID", "string"), f(2, "InternalIP", "bytes"), f(3, "TCPPort", "uint32"),
             f(4, "UDPPort", "uint32"), f(5, "PeerCapability", "uint32"), f(6, "FilePos", "uint64"),
             f(7, "PosLength", "uint64"), f(8, "HubType", "enum"), f(9, "PeerType", "uint32"),
             f(10, "PeerFlag", "enum"), f(11, "StrategyFlag", "uint32")],
    "SuperNode": [f(1, "PeerID", "string"), f(2, "IP", "bytes"), f(3, "TCPPort", "uint32"),
                  f(4, "UDPPort", "uint32"), f(5, "PeerCapability", "uint32"), f(6, "PeerType", "uint32"),
                  f(7, "HubType", "enum"), f(8, "StrategyFlag", "uint32")],
}

OMNIPLAY = {
    "Header": HUB_PROTO["Header"],
    "ClientInfo": HUB_PROTO["ClientInfo"],
    "TraceInfo": [f(1, "TraceID", "string")],
    "FileInfo": [f(1, "Link", "string"), f(2, "FileIndex", "int32"), f(3, "GCID", "string"),
                 f(4, "FileSize", "uint64")],
    "UserInfo": [f(1, "UserID", "string"), f(2, "VipType", "enum")],
    "PlayScene": [f(1, "Scene", "string"), f(2, "Type", "enum"), f(3, "Stage", "enum")],
    "PlaySpeedupInfo": [f(1, "File", "FileInfo"), f(2, "AccToken", "string"), f(3, "CloudURL", "string")],
    "StagePlaySpeedupInfo": [f(1, "UseStage", "enum"), f(2, "AccToken", "string"), f(3, "CloudURL", "string"),
                             f(4, "MaxDuration", "int32"), f(5, "MaxBytes", "int64")],
    "PlaySpeedupRequest": [f(1, "Client", "ClientInfo"), f(2, "File", "FileInfo"), f(3, "User", "UserInfo"),
                           f(4, "Trace", "TraceInfo"), f(5, "Scene", "PlayScene"), f(6, "EquityToken", "string"),
                           f(7, "MultiStages", "bool")],
    "PlaySpeedupResponse": [f(1, "Result", "enum"), f(2, "SpeedupInfo", "PlaySpeedupInfo"),
                            f(3, "StageSpeedupInfos", "StagePlaySpeedupInfo", True)],
}

PACKAGES = {"phub.gateway": GATEWAY, "phub.ping": PING, "hub_proto": HUB_PROTO, "omniplay": OMNIPLAY}
