// The ISO 639 language code lists: ISO 639-1 (two letters), ISO 639-2 in
// its terminology (T) and bibliographic (B) forms, and ISO 639-3, each in
// the order of the ISO 639-1 list sorted by English name, so case i of each
// list is the same language ("ab" <-> "abk", "bh" <-> "bih", "zu" <-> "zul").
//
// A case's raw value is its lower-case code; a case is made from a text only
// when the text equals a raw value exactly.
#pragma once

#include <QString>
#include <optional>

// 184 two-letter codes; `or` is a reserved word in C++, so Oriya is `or_`.
enum class ISO639_1 {
  ab, aa, af, ak, sq, am, ar, an, hy, as, av, ae, ay, az, bm, ba, eu, be, bn, bh, bi, bs, br, bg,
  my, ca, ch, ce, ny, zh, cv, kw, co, cr, hr, cs, da, dv, nl, dz, en, eo, et, ee, fo, fj, fi, fr,
  ff, gl, ka, de, el, gn, gu, ht, ha, he, hz, hi, ho, hu, ia, id, ie, ga, ig, ik, io, is, it, iu,
  ja, jv, kl, kn, kr, ks, kk, km, ki, rw, ky, kv, kg, ko, ku, kj, la, lb, lg, li, ln, lo, lt, lu,
  lv, gv, mk, mg, ms, ml, mt, mi, mr, mh, mn, na, nv, nd, ne, ng, nb, nn, no, ii, nr, oc, oj, cu,
  om, or_, os, pa, pi, fa, pl, ps, pt, qu, rm, rn, ro, ru, sa, sc, sd, se, sm, sg, sr, gd, sn, si,
  sk, sl, so, st, es, su, sw, ss, sv, ta, te, tg, th, ti, bo, tk, tl, tn, to, tr, ts, tt, tw, ty,
  ug, uk, ur, uz, ve, vi, vo, wa, cy, wo, fy, xh, yi, yo, za, zu,
};

// 184 terminology codes, same languages in the same order (`asm` is a
// reserved word too: Assamese is `asm_` here and below).
enum class ISO639_2_T {
  abk, aar, afr, aka, sqi, amh, ara, arg, hye, asm_, ava, ave, aym, aze, bam, bak, eus, bel, ben,
  bih, bis, bos, bre, bul, mya, cat, cha, che, nya, zho, chv, cor, cos, cre, hrv, ces, dan, div,
  nld, dzo, eng, epo, est, ewe, fao, fij, fin, fra, ful, glg, kat, deu, ell, grn, guj, hat, hau,
  heb, her, hin, hmo, hun, ina, ind, ile, gle, ibo, ipk, ido, isl, ita, iku, jpn, jav, kal, kan,
  kau, kas, kaz, khm, kik, kin, kir, kom, kon, kor, kur, kua, lat, ltz, lug, lim, lin, lao, lit,
  lub, lav, glv, mkd, mlg, msa, mal, mlt, mri, mar, mah, mon, nau, nav, nde, nep, ndo, nob, nno,
  nor, iii, nbl, oci, oji, chu, orm, ori, oss, pan, pli, fas, pol, pus, por, que, roh, run, ron,
  rus, san, srd, snd, sme, smo, sag, srp, gla, sna, sin, slk, slv, som, sot, spa, sun, swa, ssw,
  swe, tam, tel, tgk, tha, tir, bod, tuk, tgl, tsn, ton, tur, tso, tat, twi, tah, uig, ukr, urd,
  uzb, ven, vie, vol, wln, cym, wol, fry, xho, yid, yor, zha, zul,
};

// 184 bibliographic codes, same order (they differ from the terminology
// codes for 20 languages).
enum class ISO639_2_B {
  abk, aar, afr, aka, alb, amh, ara, arg, arm, asm_, ava, ave, aym, aze, bam, bak, baq, bel, ben,
  bih, bis, bos, bre, bul, bur, cat, cha, che, nya, chi, chv, cor, cos, cre, hrv, cze, dan, div,
  dut, dzo, eng, epo, est, ewe, fao, fij, fin, fre, ful, glg, geo, ger, gre, grn, guj, hat, hau,
  heb, her, hin, hmo, hun, ina, ind, ile, gle, ibo, ipk, ido, ice, ita, iku, jpn, jav, kal, kan,
  kau, kas, kaz, khm, kik, kin, kir, kom, kon, kor, kur, kua, lat, ltz, lug, lim, lin, lao, lit,
  lub, lav, glv, mac, mlg, may, mal, mlt, mao, mar, mah, mon, nau, nav, nde, nep, ndo, nob, nno,
  nor, iii, nbl, oci, oji, chu, orm, ori, oss, pan, pli, per, pol, pus, por, que, roh, run, rum,
  rus, san, srd, snd, sme, smo, sag, srp, gla, sna, sin, slo, slv, som, sot, spa, sun, swa, ssw,
  swe, tam, tel, tgk, tha, tir, tib, tuk, tgl, tsn, ton, tur, tso, tat, twi, tah, uig, ukr, urd,
  uzb, ven, vie, vol, wln, wel, wol, fry, xho, yid, yor, zha, zul,
};

// 183 codes: the terminology codes without "bih", which has none.
enum class ISO639_3 {
  abk, aar, afr, aka, sqi, amh, ara, arg, hye, asm_, ava, ave, aym, aze, bam, bak, eus, bel, ben,
  bis, bos, bre, bul, mya, cat, cha, che, nya, zho, chv, cor, cos, cre, hrv, ces, dan, div, nld,
  dzo, eng, epo, est, ewe, fao, fij, fin, fra, ful, glg, kat, deu, ell, grn, guj, hat, hau, heb,
  her, hin, hmo, hun, ina, ind, ile, gle, ibo, ipk, ido, isl, ita, iku, jpn, jav, kal, kan, kau,
  kas, kaz, khm, kik, kin, kir, kom, kon, kor, kur, kua, lat, ltz, lug, lim, lin, lao, lit, lub,
  lav, glv, mkd, mlg, msa, mal, mlt, mri, mar, mah, mon, nau, nav, nde, nep, ndo, nob, nno, nor,
  iii, nbl, oci, oji, chu, orm, ori, oss, pan, pli, fas, pol, pus, por, que, roh, run, ron, rus,
  san, srd, snd, sme, smo, sag, srp, gla, sna, sin, slk, slv, som, sot, spa, sun, swa, ssw, swe,
  tam, tel, tgk, tha, tir, bod, tuk, tgl, tsn, ton, tur, tso, tat, twi, tah, uig, ukr, urd, uzb,
  ven, vie, vol, wln, cym, wol, fry, xho, yid, yor, zha, zul,
};

QString rawValue(ISO639_1 code);
QString rawValue(ISO639_2_T code);
QString rawValue(ISO639_2_B code);
QString rawValue(ISO639_3 code);

// None unless `rawValue` is exactly one of the list's codes.
std::optional<ISO639_1> iso639_1(const QString& rawValue);
std::optional<ISO639_2_T> iso639_2_T(const QString& rawValue);
std::optional<ISO639_2_B> iso639_2_B(const QString& rawValue);
std::optional<ISO639_3> iso639_3(const QString& rawValue);
