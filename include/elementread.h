/*
 * elementread.h - what the element-set readers share: the fate of a set
 * that fails a check, and the record of OMM keywords that the three OMM
 * encodings fill, which reads and checks every value one way for all of
 * them.
 */
#ifndef ELEMENTREAD_H
#define ELEMENTREAD_H

#include "constants.h"
#include <string>
#include <vector>

#include "elements.h"

namespace vx {


/* set_left_out: a set failed with the message `fault`. With skip_bad the
 * message goes to `*warnings` (when not null) and the result is true:
 * reading goes on. Otherwise it becomes `*message`, and false. */
bool set_left_out(const std::string &fault, const element_read_options &options, std::vector<std::string> *warnings,
                  std::string *message);

/* What read_element_stream hands the reader of a format: the stream, at
 * the first line that is not blank, and that line's number; where the
 * sets go; how to read. */
struct element_reading {
    text_stream &in;
    int first_line;
    bool utf8_bom;              /* the file began with a UTF-8 byte-order mark (skipped) */
    const std::string &file;
    const element_sink &sink;
    std::vector<std::string> *warnings;
    std::string *message;
    const element_read_options &options;
};

/* The readers of each format (see read_element_stream): false with
 * *r.message at the first fault of the document, or of a set without
 * skip_bad. A fault of the stream ends a reader as the end of the input
 * would; read_element_stream reports it. */
bool read_tle_elements(const element_reading &r);
bool read_omm_csv(const element_reading &r);
bool read_omm_json(const element_reading &r);
bool read_omm_xml(const element_reading &r);

/* The OMM keywords read; the order is the order of their checks. */
enum omm_keyword : int {
    OMM_OBJECT_NAME,
    OMM_OBJECT_ID,
    OMM_CENTER_NAME,
    OMM_REF_FRAME,
    OMM_TIME_SYSTEM,
    OMM_MEAN_ELEMENT_THEORY,
    OMM_EPOCH,
    OMM_MEAN_MOTION,
    OMM_ECCENTRICITY,
    OMM_INCLINATION,
    OMM_RA_OF_ASC_NODE,
    OMM_ARG_OF_PERICENTER,
    OMM_MEAN_ANOMALY,
    OMM_EPHEMERIS_TYPE,
    OMM_CLASSIFICATION_TYPE,
    OMM_NORAD_CAT_ID,
    OMM_ELEMENT_SET_NO,
    OMM_REV_AT_EPOCH,
    OMM_BSTAR,
    OMM_MEAN_MOTION_DOT,
    OMM_MEAN_MOTION_DDOT,
    OMM_STD_MAG,  /* USER_DEFINED_STD_MAG and the other names omm_magnitude_parameter takes */
    OMM_KEYWORD_COUNT
};

/* omm_keyword_of: the keyword named by the `length` bytes at `name`
 * (exact, capital letters), or -1 for any other name. A user-defined
 * parameter that holds a standard magnitude ("USER_DEFINED_" and a name
 * omm_magnitude_parameter takes, magnitudes.h) is OMM_STD_MAG. */
int omm_keyword_of(const char *name, size_t length);

/* omm_keyword_name: the keyword's name, e.g. "MEAN_MOTION". */
const char *omm_keyword_name(int keyword);

/* omm_keyword_is_number: whether the keyword's value is a number (else
 * it is text, which JSON must give as a string). */
bool omm_keyword_is_number(int keyword);

/* omm_keyword_is_required: whether a set needs the keyword. */
bool omm_keyword_is_required(int keyword);

/*
 * omm_record: one element set assembled from its OMM keyword values.
 * Each value is read and checked when it is put; the first fault is kept
 * and what follows it is ignored, so the message names the first fault
 * in the order the values came. Messages: "FILE:LINE: KEYWORD: what" (or
 * "FILE:LINE: what" for the record as a whole), or, for a JSON element,
 * "FILE: element N, KEYWORD: what" ("FILE: element N: what").
 */
class omm_record {
  public:
    /* start: an empty record, read from `file`, starting at `line`, or
     * (element > 0) the JSON element of that number. `file` must outlive
     * the record's use. */
    void start(const std::string &file, int line, int element);
    /* put: the value of `keyword` as text, found at `line` (of its own
     * element in XML; messages of JSON elements name no line). Empty
     * text (after trimming) counts as absent. */
    void put(int keyword, const std::string &value, int line);
    /* fail_keyword: a fault of a keyword's value found by the format's
     * reader (e.g. a wrong JSON type). */
    void fail_keyword(int keyword, const std::string &what, int line);
    /* fail: a fault of the record as a whole. */
    void fail(const std::string &what);
    /* finish: the set, every required keyword given and the absent
     * optional ones at their defaults; false with `*fault` = the message
     * of the first fault. */
    bool finish(element_set *set, std::string *fault);

  private:
    std::string keyword_fault(int keyword, const std::string &what, int line) const;
    bool put_text(int keyword, const std::string &value, std::string *what);
    bool put_number(int keyword, const std::string &value, std::string *what);

    const std::string *file_ = nullptr;
    int line_ = 0;
    int element_ = 0;
    bool given_[OMM_KEYWORD_COUNT] = {};
    std::string fault_;
    element_set set_{};
};

} // namespace vx

#endif
