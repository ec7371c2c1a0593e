/*
 * database.h - the family's databases as whole files: images of VX.ORB
 * (layout 1.01a, and the older 0.85b for reading) and VX.QTH, and the
 * satellite record that an element set becomes.
 *
 * An image is the version text followed by every record (see vxfiles.h
 * for the layouts); the records are coded by encode_sat_stored and
 * encode_station, so the bytes never depend on how the compiler lays out
 * a struct.
 */
#ifndef DATABASE_H
#define DATABASE_H

#include <string>
#include <string_view>
#include <vector>

#include "elements.h"
#include "vxfiles.h"
#include "zorvex.h"

/* Largest database file of any layout (VX.ORB 1.01a), in bytes. */
constexpr size_t DATABASE_FILE_MAX = static_cast<size_t>(ORB_FILE_SIZE);
/* Characters of a stored satellite name (the 60-byte field keeps a NUL). */
constexpr size_t STORED_NAME_MAX = 59;
/* Characters of the group letters (the 10-byte field keeps a NUL). */
constexpr size_t STORED_GROUP_MAX = 9;

/* ---- whole files ---- */

/* What an image holds, told by its version text alone. */
enum class database_kind { orb, old_orb, qth, unknown };
database_kind kind_of_database(std::string_view bytes);

/* MAXSAT cleared records (clear_sat): an empty satellite table. */
std::vector<sat_record> cleared_sat_table();

/* encode_orb_image: the 34,805 bytes of a VX.ORB of layout 1.01a whose
 * slot i holds table[i]; slots beyond the table's size (at most MAXSAT
 * are used) are cleared records. Only the stored part of each record is
 * written. */
std::string encode_orb_image(const std::vector<sat_record> &table);

/*
 * decode_orb_image: the MAXSAT slots of a VX.ORB image of either layout
 * into `table` (cleared records with the stored part decoded; an 0.85b
 * record is converted by convert_old_orb_record). The image must be
 * complete: exactly the size of its layout. With `require_sound`, every
 * slot must also pass sat_slot_sound, the loader's test. Returns false
 * with `*message` = "NAME: what is wrong" (`name` names the image) for
 * an image of another kind, of the wrong size or with a damaged slot
 * ("slot N is damaged (kind, epoch or group field)").
 */
bool decode_orb_image(std::string_view bytes, const std::string &name, std::vector<sat_record> *table,
                      std::string *message, bool require_sound = true);


/* encode_qth_image: the 5,805 bytes of a VX.QTH whose slot i holds
 * stations[i] (at most MAXSTA are used); the other slots are all zero. */
std::string encode_qth_image(const std::vector<station_record> &stations);

/* decode_qth_image: the MAXSTA slots of a complete VX.QTH image into
 * `stations`; with `require_sound` every slot must pass
 * station_slot_sound. False with `*message` = "NAME: what is wrong" as
 * for decode_orb_image ("station slot N is damaged"). */
bool decode_qth_image(std::string_view bytes, const std::string &name, std::vector<station_record> *stations,
                      std::string *message, bool require_sound = true);

/* read_database_file: the bytes of the database file at `path`
 * (read_text_input: a regular file or a pipe, at most DATABASE_FILE_MAX
 * bytes, so that a device or a huge file is refused at once). */
bool read_database_file(const std::string &path, std::string *bytes, std::string *message);

/* ---- satellites from element sets ---- */

/*
 * stored_name_text: a satellite name as VX.ORB stores it: without
 * surrounding blanks, control characters shown as '?', cut to
 * STORED_NAME_MAX bytes on a UTF-8 character boundary (and then without
 * trailing blanks); empty when that leaves nothing.
 */
std::string stored_name_text(const std::string &name);

/*
 * stored_sat_name: the name the satellite of `set` gets in VX.ORB: the
 * stored_name_text of its name, or the catalogue number in decimal when
 * that is empty. Two sets whose names agree in the first 59 bytes
 * therefore get the same stored name.
 */
std::string stored_sat_name(const element_set &set);

/* store_elements: the element fields of the stored part of `s` from
 * `set`: epoch (MJD, UTC), the four angles in radians (degrees times
 * DEGREES_TO_RADIANS), eccentricity, mean motion (rev/day), the
 * first-derivative field of the mean motion as `decay` (rev/day^2, to
 * single precision) and the revolution number (held to the range of
 * int32). No other field changes. */
void store_elements(const element_set &set, sat_record *s);

/* sat_from_element_set: a cleared record holding the satellite of `set`
 * with its stored name, the group letters `group` (at most
 * STORED_GROUP_MAX are kept) and its elements. */
sat_record sat_from_element_set(const element_set &set, const std::string &group);

#endif
