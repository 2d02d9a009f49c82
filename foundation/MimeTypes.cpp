/*
 * Gives the MIME type for a file name, judged by the extension alone; the file itself is never
 * opened and need not exist. A constant table of extension and type pairs is turned into a hash
 * map on the first lookup, and the map is then kept until the program ends. A lookup cuts the text
 * after the last dot of the last path component, lower-cases it and searches the map. Whatever
 * finds no row gets "application/octet-stream", so a caller receives a usable type for any name
 * and has no failure to handle.
 */
#include "foundation/MimeTypes.h"

#include <string_view>
#include <unordered_map>

#include "platform/SysUtils.h"

namespace nc {

namespace {

// A row holds two pointers to string literals, which last as long as the program. That lets the
// table be constexpr and lets the map refer to the same characters without copying them. Both
// pointers must be set: the map key is made by reading the extension up to its terminating zero,
// and the returned string is made from the type in the same way, so a null in either place would
// be undefined behaviour.
struct TMimeRow {
    // Compared with the lower-cased end of a file name, so a row written with a capital letter
    // would never match. Neither would one with a dot inside, since the search text starts after
    // the last dot: "backup.tar.gz" is looked up as "gz" and gives "application/x-compressed", and
    // a row "tar.gz" would have no effect. Other characters are fine, as "c++" and "jfif-tbnl"
    // show.
    const char* extension;
    // Returned exactly as written here, so an edit changes what callers get for that extension and
    // nothing else. The rows hold a bare type without parameters; a caller that needs a charset
    // has to add it. Several extensions may share a type, for example "htm", "html" and "shtml",
    // and the mapping cannot be turned round to find one extension for a type.
    const char* type;
};

// One row per extension, lower case without the dot.
constexpr TMimeRow MimeTable[] = {
    {"3dm", "x-world/x-3dmf"}, {"3dmf", "x-world/x-3dmf"}, {"a", "application/octet-stream"},
    {"aab", "application/x-authorware-bin"}, {"aam", "application/x-authorware-map"},
    {"aas", "application/x-authorware-seg"}, {"abc", "text/vnd.abc"}, {"acgi", "text/html"},
    {"afl", "video/animaflex"}, {"ai", "application/postscript"}, {"aif", "audio/aiff"}, {"aifc", "audio/aiff"},
    {"aiff", "audio/aiff"}, {"aim", "application/x-aim"}, {"aip", "text/x-audiosoft-intra"},
    {"ani", "application/x-navi-animation"}, {"aos", "application/x-nokia-9000-communicator-add-on-software"},
    {"aps", "application/mime"}, {"arc", "application/octet-stream"}, {"arj", "application/arj"},
    {"art", "image/x-jg"}, {"asf", "video/x-ms-asf"}, {"asm", "text/x-asm"}, {"asp", "text/asp"},
    {"asx", "application/x-mplayer2"}, {"au", "audio/basic"}, {"avi", "application/x-troff-msvideo"},
    {"bcpio", "application/x-bcpio"}, {"bin", "application/mac-binary"}, {"bm", "image/bmp"}, {"bmp", "image/bmp"},
    {"boo", "application/book"}, {"book", "application/book"}, {"boz", "application/x-bzip2"},
    {"bsh", "application/x-bsh"}, {"bz", "application/x-bzip"}, {"bz2", "application/x-bzip2"}, {"c", "text/plain"},
    {"c++", "text/plain"}, {"cat", "application/vnd.ms-pki.seccat"}, {"cc", "text/plain"},
    {"ccad", "application/clariscad"}, {"cco", "application/x-cocoa"}, {"cdf", "application/cdf"},
    {"cer", "application/pkix-cert"}, {"cha", "application/x-chat"}, {"chat", "application/x-chat"},
    {"class", "application/java"}, {"com", "application/octet-stream"}, {"conf", "text/plain"},
    {"cpio", "application/x-cpio"}, {"cpp", "text/x-c"}, {"cpt", "application/mac-compactpro"},
    {"crl", "application/pkcs-crl"}, {"crt", "application/pkix-cert"}, {"csh", "application/x-csh"},
    {"css", "text/css"}, {"cxx", "text/plain"}, {"dcr", "application/x-director"}, {"deepv", "application/x-deepv"},
    {"def", "text/plain"}, {"der", "application/x-x509-ca-cert"}, {"dif", "video/x-dv"},
    {"dir", "application/x-director"}, {"dl", "video/dl"}, {"doc", "application/msword"},
    {"dot", "application/msword"}, {"dp", "application/commonground"}, {"drw", "application/drafting"},
    {"dump", "application/octet-stream"}, {"dv", "video/x-dv"}, {"dvi", "application/x-dvi"},
    {"dwf", "model/vnd.dwf"}, {"dwg", "application/acad"}, {"dxf", "application/dxf"},
    {"dxr", "application/x-director"}, {"el", "text/x-script.elisp"}, {"elc", "application/x-elc"},
    {"env", "application/x-envoy"}, {"eps", "application/postscript"}, {"es", "application/x-esrehber"},
    {"etx", "text/x-setext"}, {"evy", "application/envoy"}, {"exe", "application/octet-stream"}, {"f", "text/plain"},
    {"f77", "text/x-fortran"}, {"f90", "text/plain"}, {"fdf", "application/vnd.fdf"}, {"fif", "application/fractals"},
    {"fli", "video/fli"}, {"flo", "image/florian"}, {"flx", "text/vnd.fmi.flexstor"},
    {"fmf", "video/x-atomic3d-feature"}, {"for", "text/plain"}, {"fpx", "image/vnd.fpx"},
    {"frl", "application/freeloader"}, {"funk", "audio/make"}, {"g", "text/plain"}, {"g3", "image/g3fax"},
    {"gif", "image/gif"}, {"gl", "video/gl"}, {"gsd", "audio/x-gsm"}, {"gsm", "audio/x-gsm"},
    {"gsp", "application/x-gsp"}, {"gss", "application/x-gss"}, {"gtar", "application/x-gtar"},
    {"gz", "application/x-compressed"}, {"gzip", "application/x-gzip"}, {"h", "text/plain"},
    {"hdf", "application/x-hdf"}, {"help", "application/x-helpfile"}, {"hgl", "application/vnd.hp-hpgl"},
    {"hh", "text/plain"}, {"hlb", "text/x-script"}, {"hlp", "application/hlp"}, {"hpg", "application/vnd.hp-hpgl"},
    {"hpgl", "application/vnd.hp-hpgl"}, {"hqx", "application/binhex"}, {"hta", "application/hta"},
    {"htc", "text/x-component"}, {"htm", "text/html"}, {"html", "text/html"}, {"htmls", "text/html"},
    {"htt", "text/webviewhtml"}, {"htx", "text/html"}, {"ice", "x-conference/x-cooltalk"}, {"ico", "image/x-icon"},
    {"idc", "text/plain"}, {"ief", "image/ief"}, {"iefs", "image/ief"}, {"iges", "application/iges"},
    {"igs", "application/iges"}, {"ima", "application/x-ima"}, {"imap", "application/x-httpd-imap"},
    {"inf", "application/inf"}, {"ins", "application/x-internett-signup"}, {"ip", "application/x-ip2"},
    {"isu", "video/x-isvideo"}, {"it", "audio/it"}, {"iv", "application/x-inventor"}, {"ivr", "i-world/i-vrml"},
    {"ivy", "application/x-livescreen"}, {"jam", "audio/x-jam"}, {"jav", "text/plain"}, {"java", "text/plain"},
    {"jcm", "application/x-java-commerce"}, {"jfif", "image/jpeg"}, {"jfif-tbnl", "image/jpeg"},
    {"jpe", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"jpg", "image/jpeg"}, {"jps", "image/x-jps"},
    {"js", "application/x-javascript"}, {"jut", "image/jutvision"}, {"kar", "audio/midi"},
    {"ksh", "application/x-ksh"}, {"la", "audio/nspaudio"}, {"lam", "audio/x-liveaudio"},
    {"latex", "application/x-latex"}, {"lha", "application/lha"}, {"lhx", "application/octet-stream"},
    {"list", "text/plain"}, {"lma", "audio/nspaudio"}, {"log", "text/plain"}, {"lsp", "application/x-lisp"},
    {"lst", "text/plain"}, {"lsx", "text/x-la-asf"}, {"ltx", "application/x-latex"},
    {"lzh", "application/octet-stream"}, {"lzx", "application/lzx"}, {"m", "text/plain"}, {"m1v", "video/mpeg"},
    {"m2a", "audio/mpeg"}, {"m2v", "video/mpeg"}, {"m3u", "audio/x-mpequrl"}, {"man", "application/x-troff-man"},
    {"map", "application/x-navimap"}, {"mar", "text/plain"}, {"mbd", "application/mbedlet"},
    {"mc$", "application/x-magic-cap-package-1.0"}, {"mcd", "application/mcad"}, {"mcf", "image/vasa"},
    {"mcp", "application/netmc"}, {"me", "application/x-troff-me"}, {"mht", "message/rfc822"},
    {"mhtml", "message/rfc822"}, {"mid", "application/x-midi"}, {"midi", "application/x-midi"},
    {"mif", "application/x-frame"}, {"mime", "message/rfc822"}, {"mjf", "audio/x-vnd.audioexplosion.mjuicemediafile"},
    {"mjpg", "video/x-motion-jpeg"}, {"mm", "application/base64"}, {"mme", "application/base64"},
    {"mod", "audio/mod"}, {"moov", "video/quicktime"}, {"mov", "video/quicktime"}, {"movie", "video/x-sgi-movie"},
    {"mp2", "audio/mpeg"}, {"mp3", "audio/mpeg3"}, {"mpa", "audio/mpeg"}, {"mpc", "application/x-project"},
    {"mpe", "video/mpeg"}, {"mpeg", "video/mpeg"}, {"mpg", "video/mpeg"}, {"mpga", "audio/mpeg"},
    {"mpp", "application/vnd.ms-project"}, {"mpt", "application/x-project"}, {"mpv", "application/x-project"},
    {"mpx", "application/x-project"}, {"mrc", "application/marc"}, {"ms", "application/x-troff-ms"},
    {"mv", "video/x-sgi-movie"}, {"my", "audio/make"}, {"mzz", "application/x-vnd.audioexplosion.mzz"},
    {"nap", "image/naplps"}, {"naplps", "image/naplps"}, {"nc", "application/x-netcdf"},
    {"ncm", "application/vnd.nokia.configuration-message"}, {"nif", "image/x-niff"}, {"niff", "image/x-niff"},
    {"nix", "application/x-mix-transfer"}, {"nsc", "application/x-conference"}, {"nvd", "application/x-navidoc"},
    {"o", "application/octet-stream"}, {"oda", "application/oda"}, {"omc", "application/x-omc"},
    {"omcd", "application/x-omcdatamaker"}, {"omcr", "application/x-omcregerator"}, {"p", "text/x-pascal"},
    {"p10", "application/pkcs10"}, {"p12", "application/pkcs-12"}, {"p7a", "application/x-pkcs7-signature"},
    {"p7c", "application/pkcs7-mime"}, {"p7m", "application/pkcs7-mime"}, {"p7r", "application/x-pkcs7-certreqresp"},
    {"p7s", "application/pkcs7-signature"}, {"part", "application/pro_eng"}, {"pas", "text/pascal"},
    {"pbm", "image/x-portable-bitmap"}, {"pcl", "application/vnd.hp-pcl"}, {"pct", "image/x-pict"},
    {"pcx", "image/x-pcx"}, {"pdb", "chemical/x-pdb"}, {"pdf", "application/pdf"}, {"pfunk", "audio/make"},
    {"pgm", "image/x-portable-graymap"}, {"pic", "image/pict"}, {"pict", "image/pict"},
    {"pkg", "application/x-newton-compatible-pkg"}, {"pko", "application/vnd.ms-pki.pko"}, {"pl", "text/plain"},
    {"plx", "application/x-pixclscript"}, {"pm", "image/x-xpixmap"}, {"pm4", "application/x-pagemaker"},
    {"pm5", "application/x-pagemaker"}, {"png", "image/png"}, {"pnm", "application/x-portable-anymap"},
    {"pot", "application/mspowerpoint"}, {"pov", "model/x-pov"}, {"ppa", "application/vnd.ms-powerpoint"},
    {"ppm", "image/x-portable-pixmap"}, {"pps", "application/mspowerpoint"}, {"ppt", "application/mspowerpoint"},
    {"ppz", "application/mspowerpoint"}, {"pre", "application/x-freelance"}, {"prt", "application/pro_eng"},
    {"ps", "application/postscript"}, {"psd", "application/octet-stream"}, {"pvu", "paleovu/x-pv"},
    {"pwz", "application/vnd.ms-powerpoint"}, {"py", "text/x-script.phyton"},
    {"pyc", "application/x-bytecode.python"}, {"qcp", "audio/vnd.qcelp"}, {"qd3", "x-world/x-3dmf"},
    {"qd3d", "x-world/x-3dmf"}, {"qif", "image/x-quicktime"}, {"qt", "video/quicktime"}, {"qtc", "video/x-qtc"},
    {"qti", "image/x-quicktime"}, {"qtif", "image/x-quicktime"}, {"ra", "audio/x-pn-realaudio"},
    {"ram", "audio/x-pn-realaudio"}, {"ras", "application/x-cmu-raster"}, {"rast", "image/cmu-raster"},
    {"rexx", "text/x-script.rexx"}, {"rf", "image/vnd.rn-realflash"}, {"rgb", "image/x-rgb"},
    {"rm", "application/vnd.rn-realmedia"}, {"rmi", "audio/mid"}, {"rmm", "audio/x-pn-realaudio"},
    {"rmp", "audio/x-pn-realaudio"}, {"rng", "application/ringing-tones"}, {"rnx", "application/vnd.rn-realplayer"},
    {"roff", "application/x-troff"}, {"rp", "image/vnd.rn-realpix"}, {"rpm", "audio/x-pn-realaudio-plugin"},
    {"rt", "text/richtext"}, {"rtf", "application/rtf"}, {"rtx", "application/rtf"}, {"rv", "video/vnd.rn-realvideo"},
    {"s", "text/x-asm"}, {"s3m", "audio/s3m"}, {"saveme", "application/octet-stream"}, {"sbk", "application/x-tbook"},
    {"scm", "application/x-lotusscreencam"}, {"sdml", "text/plain"}, {"sdp", "application/sdp"},
    {"sdr", "application/sounder"}, {"sea", "application/sea"}, {"set", "application/set"}, {"sgm", "text/sgml"},
    {"sgml", "text/sgml"}, {"sh", "application/x-bsh"}, {"shar", "application/x-bsh"}, {"shtml", "text/html"},
    {"sid", "audio/x-psid"}, {"sit", "application/x-sit"}, {"skd", "application/x-koan"},
    {"skm", "application/x-koan"}, {"skp", "application/x-koan"}, {"skt", "application/x-koan"},
    {"sl", "application/x-seelogo"}, {"smi", "application/smil"}, {"smil", "application/smil"},
    {"snd", "audio/basic"}, {"sol", "application/solids"}, {"spc", "application/x-pkcs7-certificates"},
    {"spl", "application/futuresplash"}, {"spr", "application/x-sprite"}, {"sprite", "application/x-sprite"},
    {"src", "application/x-wais-source"}, {"ssi", "text/x-server-parsed-html"}, {"ssm", "application/streamingmedia"},
    {"sst", "application/vnd.ms-pki.certstore"}, {"step", "application/step"}, {"stl", "application/sla"},
    {"stp", "application/step"}, {"sv4cpio", "application/x-sv4cpio"}, {"sv4crc", "application/x-sv4crc"},
    {"svf", "image/vnd.dwg"}, {"svr", "application/x-world"}, {"swf", "application/x-shockwave-flash"},
    {"t", "application/x-troff"}, {"talk", "text/x-speech"}, {"tar", "application/x-tar"},
    {"tbk", "application/toolbook"}, {"tcl", "application/x-tcl"}, {"tcsh", "text/x-script.tcsh"},
    {"tex", "application/x-tex"}, {"texi", "application/x-texinfo"}, {"texinfo", "application/x-texinfo"},
    {"text", "application/plain"}, {"tgz", "application/gnutar"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"},
    {"tr", "application/x-troff"}, {"tsi", "audio/tsp-audio"}, {"tsp", "application/dsptype"},
    {"tsv", "text/tab-separated-values"}, {"turbot", "image/florian"}, {"txt", "text/plain"}, {"uil", "text/x-uil"},
    {"uni", "text/uri-list"}, {"unis", "text/uri-list"}, {"unv", "application/i-deas"}, {"uri", "text/uri-list"},
    {"uris", "text/uri-list"}, {"ustar", "application/x-ustar"}, {"uu", "application/octet-stream"},
    {"uue", "text/x-uuencode"}, {"vcd", "application/x-cdlink"}, {"vcs", "text/x-vcalendar"},
    {"vda", "application/vda"}, {"vdo", "video/vdo"}, {"vew", "application/groupwise"}, {"viv", "video/vivo"},
    {"vivo", "video/vivo"}, {"vmd", "application/vocaltec-media-desc"}, {"vmf", "application/vocaltec-media-file"},
    {"voc", "audio/voc"}, {"vos", "video/vosaic"}, {"vox", "audio/voxware"}, {"vqe", "audio/x-twinvq-plugin"},
    {"vqf", "audio/x-twinvq"}, {"vql", "audio/x-twinvq-plugin"}, {"vrml", "application/x-vrml"},
    {"vrt", "x-world/x-vrt"}, {"vsd", "application/x-visio"}, {"vst", "application/x-visio"},
    {"vsw", "application/x-visio"}, {"w60", "application/wordperfect6.0"}, {"w61", "application/wordperfect6.1"},
    {"w6w", "application/msword"}, {"wav", "audio/wav"}, {"wb1", "application/x-qpro"},
    {"wbmp", "image/vnd.wap.wbmp"}, {"web", "application/vnd.xara"}, {"wiz", "application/msword"},
    {"wk1", "application/x-123"}, {"wmf", "windows/metafile"}, {"wml", "text/vnd.wap.wml"},
    {"wmlc", "application/vnd.wap.wmlc"}, {"wmls", "text/vnd.wap.wmlscript"},
    {"wmlsc", "application/vnd.wap.wmlscriptc"}, {"word", "application/msword"}, {"wp", "application/wordperfect"},
    {"wp5", "application/wordperfect"}, {"wp6", "application/wordperfect"}, {"wpd", "application/wordperfect"},
    {"wq1", "application/x-lotus"}, {"wri", "application/mswrite"}, {"wrl", "application/x-world"},
    {"wrz", "model/vrml"}, {"wsc", "text/scriplet"}, {"wsrc", "application/x-wais-source"},
    {"wtk", "application/x-wintalk"}, {"xbm", "image/x-xbitmap"}, {"xdr", "video/x-amt-demorun"},
    {"xgz", "xgl/drawing"}, {"xif", "image/vnd.xiff"}, {"xl", "application/excel"}, {"xla", "application/excel"},
    {"xlb", "application/excel"}, {"xlc", "application/excel"}, {"xld", "application/excel"},
    {"xlk", "application/excel"}, {"xll", "application/excel"}, {"xlm", "application/excel"},
    {"xls", "application/excel"}, {"xlt", "application/excel"}, {"xlv", "application/excel"},
    {"xlw", "application/excel"}, {"xm", "audio/xm"}, {"xml", "application/xml"}, {"xmz", "xgl/movie"},
    {"xpix", "application/x-vnd.ls-xpix"}, {"xpm", "image/x-xpixmap"}, {"x-png", "image/png"},
    {"xsr", "video/x-amt-showrun"}, {"xwd", "image/x-xwd"}, {"xyz", "chemical/x-pdb"},
    {"z", "application/x-compress"}, {"zip", "application/x-compressed"}, {"zoo", "application/octet-stream"},
    {"zsh", "text/x-script.zsh"},
};

}  // namespace

// Accepts a bare name or a path with "/" separators. "Photo.JPG" gives "image/jpeg", and an empty
// name gives the fallback type. The argument is taken as a file name and not as a URL: in
// "index.html?x=1" the extension would be "html?x=1", which has no row, so a query has to be cut
// off before the call.
std::string GetMIMEType(const std::string& fileName) {
    // The language runs this initialiser once, also when several threads make the first call
    // together; the others wait until the map is complete. Being const, the map is only read
    // afterwards, so lookups need no lock. Should building it throw, for lack of memory say, the
    // next call starts again. The hash map also frees the table from any sorting rule: a new row
    // may go anywhere.
    static const std::unordered_map<std::string_view, const char*> types = [] {
        // The keys are views of the table's literals, not copies. This holds only because those
        // literals have static storage; keys made from temporary strings would dangle as soon as
        // the initialiser returned.
        std::unordered_map<std::string_view, const char*> map;
        // emplace leaves an existing key alone, so if an extension were entered twice the earlier
        // row would count and the later one would be ignored without any message. To change a
        // type, edit its row instead of adding another at the end.
        for (const auto& row : MimeTable) map.emplace(row.extension, row.type);
        return map;
    }();
    // Searching from the end picks the last dot, so "report.v2.pdf" is judged by "pdf" and not by
    // "v2.pdf". A leading dot counts like any other: ".html" gives "text/html".
    size_t dot = fileName.rfind('.');
    // Needed only to tell whether the dot found above belongs to the file name or to a directory.
    // A backslash is not treated as a separator.
    size_t slash = fileName.rfind('/');
    // A dot before the last slash is part of a directory name. In "/srv/v1.2/README" the dot is at
    // 7 and the slash at 9, so the name has no extension; without this test "2/README" would be
    // looked up. The npos check on the slash states that a name without a directory passes; for
    // "a.txt" the dot alone decides. A path that ends in a slash, such as "site.html/", also gets
    // the fallback.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
    // For a name ending in a dot, dot + 1 equals the length, which substr allows; it gives an
    // empty text, and the table has no empty extension, so the search fails in the ordinary way.
    // The lower-cased text is needed only during the search: the iterator refers to the map's own
    // entry, so nothing returned depends on it.
    auto it = types.find(LowerCase(fileName.substr(dot + 1)));
    // The end test must come before it->second, because the end iterator may not be dereferenced.
    // The result does not show whether a row was found: "setup.exe" has a row with this same type,
    // while "data.json" has no row and falls back to it. A caller that must know the difference
    // cannot learn it from here.
    return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace nc
