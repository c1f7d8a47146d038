// The phone service: one object holding its whole state (the desktop's objects it works
// with, the access code, the listener and its serving thread, the print-job worker, and the
// stores and locks of its parts), its start and stop, the LAN address and the status record.
//
// The constructor opens no socket or file and starts no thread. The access code is made once
// per object and survives any number of stops and starts. Destroying the object (tests do;
// the program never does) stops the listener, ends every connection still being answered and
// ends the worker, so no thread outlives what it points at.
#pragma once

#include "core/json.h"
#include "mobile/mobile_api.h"
#include "mobile/phone_types.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vornel::core {
class Clock;
}
namespace vornel::store {
class DatabaseCore;
}
namespace vornel::platform {
struct HttpLimits;
class HttpServer;
class HttpConnectionGroup;
class HttpExchange;
class WindowHost;
using HttpHandler = std::function<void(HttpExchange&)>;
}  // namespace vornel::platform

namespace vornel::mobile {

using core::Json;

inline constexpr const char* DEFAULT_TITLE = "Vornel Suite";
inline constexpr const char* SERVER_VERSION = "VornelMobile/1.0";
// The phone link: LAN address, port, access code.
inline constexpr const char* PHONE_URL_FORMAT = "http://%s:%d/m#t=%s";
// Where lan_ip's UDP probe points (TEST-NET-1: never routed, and no packet is sent).
inline constexpr const char* LAN_PROBE_ADDRESS = "192.0.2.1";
inline constexpr int LAN_PROBE_PORT = 80;
inline constexpr std::size_t TOKEN_BYTES = 10;
inline constexpr double RATE_WINDOW = 60.0;
inline constexpr int POST_RATE_LIMIT = 60;

inline constexpr const char* INTERNAL_ERROR = "服务器内部错误";
inline constexpr const char* PAYLOAD_NOT_OBJECT = "请求数据必须是 JSON 对象";
inline constexpr const char* TEMPLATE_MISSING = "模板不存在";
inline constexpr const char* DELETED_TEMPLATE = "已删除模板";
// A phone's settings change when the desktop's settings file is damaged or holds no object.
inline constexpr const char* SETTINGS_UNREADABLE = "设置文件无法读取，未写入设置";

// The desktop page's renders.
inline constexpr double RENDER_TIMEOUT_SECONDS = 40.0;
inline constexpr const char* WINDOW_NOT_READY = "桌面窗口未就绪";
inline constexpr const char* RENDER_TIMED_OUT = "渲染超时，请查看电脑端";
inline constexpr const char* RENDER_FAILED = "渲染失败";
inline constexpr std::size_t PREVIEWS_HELD = 30;  // more than this: the oldest go first
inline constexpr std::size_t PREVIEWS_EVICTED = 10;

// The print-job queue.
inline constexpr std::size_t JOBS_HELD = 300;  // more than this: finished ones are pruned
inline constexpr std::size_t JOBS_PRUNED = 100;
inline constexpr int MAX_COPIES = 99;
inline constexpr double COPY_PRINT_TIMEOUT_SECONDS = 20.0;
inline constexpr const char* TOO_MANY_JOBS = "打印任务过多，请稍后再试";
inline constexpr const char* NO_PRINTER = "电脑端未设置打印机";
inline constexpr const char* PRINTER_FAULT_FORMAT = "打印机状态：{}，请处理后再打印";
inline constexpr const char* PRINTER_CHECK_FAILED_FORMAT = "打印机检查失败：{}";
inline constexpr const char* PRINT_FAILED = "打印失败";
inline constexpr const char* PRINT_DONE = "打印完成";
inline constexpr const char* PRINT_DONE_COPIES_FORMAT = "打印完成（{}份）";
inline constexpr const char* RECORD_SAVE_FAILED_PREFIX = "手机打印记录保存失败: ";
// A printer whose status text holds one of these is refused, in this order.
inline constexpr std::array<const char*, 6> PRINTER_FAULT_WORDS = {"缺纸", "卡纸",     "离线",
                                                                   "错误", "需要干预", "无法连接"};

// Thumbnails.
inline constexpr const char* THUMB_SIGNATURE_VERSION = "thumb-dom-v6";
inline constexpr std::size_t THUMB_BG_IMAGE_PREFIX = 64;  // code points of bg_image signed
inline constexpr const char* THUMBS_FOLDER = "thumbs";
inline constexpr const char* JPEG_DATA_PREFIX = "data:image/jpeg;base64,";
inline constexpr const char* SERVICE_NOT_RUNNING = "手机服务未启动";
inline constexpr const char* THUMB_FAILED = "缩略图生成失败";

// The phone's text, photo and batch-import services.
inline constexpr const char* SMART_FILL_UNAVAILABLE = "AI 处理接口不可用。";
inline constexpr const char* OCR_INSTRUCTION = "识别图片里的姓名和地址";
inline constexpr const char* OCR_NETWORK_MESSAGE =
    "图片识别需要联网，请检查网络后重试。拍摄时请保持画面清晰，只拍姓名地址或牌位表格，"
    "避免无关内容入镜。";
inline constexpr const char* NO_IMPORT_ROWS = "没有可导入的表格行";
inline constexpr std::size_t IMPORT_ROWS_EXAMINED = 500;  // entries of `rows` looked at
inline constexpr std::size_t BATCH_PAGE_ROWS = 20;        // rows the import puts on a page

// The photo hand-over to the desktop's template generator.
inline constexpr std::size_t CAPTURE_MAX_CHARS = 30 * 1024 * 1024;  // of one data URI
inline constexpr double CAPTURE_MAX_AGE_SECONDS = 600.0;
// The store's bounds over every photo it holds (expired ones are removed at each store
// first): the desktop takes each photo within minutes, so more than this is a flood, not a
// hand-over.
inline constexpr std::size_t CAPTURE_MAX_HELD = 20;
inline constexpr std::size_t CAPTURE_MAX_HELD_CHARS = 200 * 1024 * 1024;

// Request bodies over LARGE_BODY_BYTES (photos) read and handled at once; others wait.
inline constexpr std::size_t LARGE_BODY_BYTES = 2'000'000;
inline constexpr int LARGE_BODIES_AT_ONCE = 4;

// A failure of the phone service whose message is already the text for the phone user.
struct MobileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Such a failure that refuses the caller's input.
struct MobileValueError : MobileError {
    using MobileError::MobileError;
};

// _expand_template_fields (print_array.h) and _recognition_table, as the core receives them.
using ExpandTemplateFields = std::function<Json(const Json& t)>;
using RecognitionTableFn = std::function<Json(std::string_view text, const Json& fields)>;
using ReadSettings = std::function<Json()>;

// The service's facilities that tests replace.
struct MobileOptions {
    platform::WindowHost* window_host = nullptr;  // the host of the desktop window
    core::Clock* clock = nullptr;                 // null: the system clock
    // lan_ip's two look-ups; empty: the platform's (a UDP probe, the host name's addresses).
    std::function<std::optional<std::string>()> udp_local_address;
    std::function<std::vector<std::string>()> host_addresses;
    // Requests per address and minute accepted for GET (the benchmark raises it).
    int get_rate_limit = 600;
    // The listener's bounds (connections, body deadlines); empty: the platform's defaults.
    std::shared_ptr<const platform::HttpLimits> http_limits;
    // The private IPv4 addresses of the computer's interfaces for lan_ip; empty: the
    // platform's look-up.
    std::function<std::vector<std::string>()> interface_addresses;
};

// One photo waiting for the desktop: when it was stored (wall-clock seconds since the
// epoch) and its data URI.
struct CaptureEntry {
    double stored = 0.0;
    std::string image;
};

// Counts the large request bodies being read and handled; a request over the limit waits
// for a slot, in the order the requests came, so a steady stream of others cannot pass a
// waiting upload for ever.
class BodySlots {
  public:
    explicit BodySlots(int slots) : admitted_below_(static_cast<std::uint64_t>(slots)) {}
    void acquire();
    void release();

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::uint64_t next_ticket_ = 0;  // the ticket the next request draws
    std::uint64_t admitted_below_;   // tickets below this hold (or held) a slot
};

// Job ids waiting for the print-job worker: unbounded, first in first out, many threads.
class TaskQueue {
  public:
    void put(std::string job_id);
    // Blocks until an id is there; nothing once the queue is closed.
    std::optional<std::string> get();
    void close();
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> items_;
    bool closed_ = false;
};

class MobileServerCore {
  public:
    MobileServerCore(MobileApi& api, store::DatabaseCore& database, std::string bundle_dir,
                     ExpandTemplateFields expand_template_fields,
                     RecognitionTableFn recognition_table, int port, std::string host = "0.0.0.0",
                     ReadSettings read_settings = {}, std::string data_dir = {},
                     bool print_available = false, MobileOptions options = {});
    virtual ~MobileServerCore();
    MobileServerCore(const MobileServerCore&) = delete;
    MobileServerCore& operator=(const MobileServerCore&) = delete;

    // ---- life cycle ----
    // (true, "") when it started or already ran; (false, message) when listening failed.
    std::pair<bool, std::string> start();
    bool stop();
    std::string lan_ip() const;
    // {enabled, port, ip, url, error}.
    Json info() const;

    // ---- request front ----
    static bool _client_allowed(std::string_view ip);
    // Accepts and records a request of client_ip unless limit requests of it were accepted in
    // the last window seconds. GETs use the options' limit (600) per 60 s.
    bool _allow_request(std::string_view client_ip, int limit = 60, double window = 60.0);
    // A POST: refused when its address had 60 accepted POSTs, or 600 accepted requests of any
    // kind, in the last 60 s; an accepted one counts in both. Thumbnails and job polls of a
    // phone thus never use up the posts that print.
    bool _allow_post(std::string_view client_ip);
    platform::HttpHandler _build_handler();

    // ---- templates and print arrays for phones ----
    Json find_template(const Json& template_id) const;  // the record, or null
    std::vector<PhoneTemplate> public_templates() const;
    Json mobile_template_fields(const Json& template_) const;
    Json _print_array_map() const;
    std::optional<PrintArrayConfig> get_print_array_config(const Json& template_id) const;
    std::optional<PrintArrayConfig> set_print_array_config(const Json& template_id,
                                                           const Json& cols, const Json& rows);

    // ---- temple information, tags and records for phones ----
    TempleInfo temple_info() const;
    std::vector<std::string> print_tags() const;
    std::string last_print_tag() const;
    std::vector<PhoneRecord> public_records(int limit = 80) const;

    // ---- the desktop page's renders and previews ----
    // Calls window[hook](...args) in the host's first window, one render at a time, and
    // returns the page's answer map when its `ok` is true; otherwise raises MobileError with
    // the text for the phone user. An error of the host in starting the call passes on.
    Json _eval_js(const std::string& hook, const Json& args,
                  double timeout = RENDER_TIMEOUT_SECONDS);
    RenderResult render(const Json& template_id, const Json& data,
                        const std::optional<PrintArrayConfig>& array_cfg = std::nullopt);
    // {preview_id, image}; the values are kept under the new id.
    Json create_preview(const Json& template_id, const Json& data,
                        const std::optional<PrintArrayConfig>& array_cfg = std::nullopt);
    // The kept preview, looked up under previews_lock.
    std::optional<PreviewEntry> find_preview(const std::string& preview_id);

    // ---- the print-job queue ----
    // Stores a queued job and puts its id on task_queue; returns the id. Raises MobileError
    // when more than JOBS_HELD unfinished jobs are held, MobileValueError when copies cannot
    // be read as a whole number.
    std::string enqueue(const Json& template_id, const Json& data, const Json& preview_id,
                        const Json& copies, const Json& tag);
    std::optional<MobileJob> job_info(const std::string& job_id);
    // Sets status (and message, when given) of a held job in one step; nothing otherwise.
    void _update_job(const std::string& job_id, const std::string& status,
                     const std::optional<std::string>& message = std::nullopt);
    // The print-job worker's body: takes job ids from task_queue until the object goes.
    void _worker_loop();
    // Prints one job; raises what ends it.
    void _run_job(const std::string& job_id);
    std::size_t job_count();

    // ---- thumbnails ----
    static std::string _thumb_safe_id(const Json& template_id);
    // The signature of the content a thumbnail is drawn from.
    static std::string thumb_signature(const Json& template_record);
    std::optional<std::filesystem::path> _thumb_disk_path(const Json& template_id,
                                                          const std::string& signature) const;
    std::string render_thumb(const std::string& template_id);
    std::string _render_thumb_locked(const std::string& template_id);
    // {ok, count}, or {ok, skipped, count: 0} when the service is stopped or a pass runs.
    Json preheat_thumbs();
    // preheat_thumbs on a background thread of its own; returns at once. The object waits
    // for such threads when it is destroyed.
    void preheat_thumbs_async();
    int preheat_threads_started() const { return preheat_threads_started_.load(); }
    // Drops the memory entry and every thumbnail file of the id's safe prefix.
    void invalidate_thumb(const Json& template_id);

    // ---- the phone's text, photo and batch import ----
    // The assistant's SmartFillResult, or the text-entry fallback record when the bridge
    // object has no text entry. The text entry's failure passes on.
    Json smart_fill(const Json& text, const Json& template_id = "");
    // One photo at a time for the whole service (ocr_lock): the assistant's reply, the
    // recognition failure record or the network record.
    Json ocr_image(const Json& data_uri, const Json& mode = "auto", const Json& template_id = "");
    // The RecognitionTable of the text over the phone's field list; MobileValueError
    // "模板不存在".
    Json ocr_parse(const Json& text, const Json& template_id);
    // Appends the rows to the desktop's batch table of the template and tag in one settings
    // update; MobileValueError "模板不存在" or "没有可导入的表格行".
    BatchImportResult import_batch_rows(const Json& template_id, const Json& tag, const Json& rows);

    // ---- the photo hand-over ----
    // False (nothing stored) for an empty id, a text that is no image data URI, one over
    // CAPTURE_MAX_CHARS, a photo whose header claims more than the image layer's pixel cap,
    // or one that would take the store past its bounds.
    bool store_capture(const Json& sid, Json data_uri);
    // The photo of the id, removed on reading; nothing when there is none or it expired.
    std::optional<std::string> take_capture(const Json& sid);
    std::string capture_url(const std::string& sid) const;

    // ---- attributes, in the order the constructor sets them ----
    MobileApi& api;
    ReadSettings read_settings;
    std::string data_dir;
    bool print_available;
    store::DatabaseCore& database;
    std::string bundle_dir;
    ExpandTemplateFields expand_template_fields;
    RecognitionTableFn recognition_table;
    int port;
    std::string host;
    std::string token;
    std::unique_ptr<platform::HttpServer> httpd;
    std::thread thread;
    std::thread worker;
    std::atomic<bool> running{false};
    std::string error;  // written under lifecycle_lock; info reads a copy under error_mutex_
    std::map<std::string, MobileJob> jobs;  // under jobs_lock
    std::deque<std::string> job_order;      // the ids of jobs, oldest first
    std::mutex jobs_lock;
    mutable std::recursive_mutex lifecycle_lock;
    std::mutex preheat_lock;
    TaskQueue task_queue;
    std::mutex render_lock;
    // template id → (signature, image); each look-up, store or removal under
    // thumb_cache_mutex alone.
    std::map<std::string, std::pair<std::string, std::string>> thumb_cache;
    std::mutex thumb_cache_mutex;
    std::mutex thumb_lock;
    // preview id → entry, in insertion order.
    std::vector<std::pair<std::string, PreviewEntry>> previews;
    std::mutex previews_lock;
    std::mutex ocr_lock;
    std::mutex capture_lock;
    std::map<std::string, CaptureEntry> capture_images;  // under capture_lock
    BodySlots large_bodies{LARGE_BODIES_AT_ONCE};
    // Times in the order they were taken: the expired ones leave from the front, at a cost
    // that does not grow with the times still held.
    std::map<std::string, std::deque<double>> rate_buckets;       // every accepted request
    std::map<std::string, std::deque<double>> post_rate_buckets;  // accepted POSTs only
    std::mutex rate_lock;

    // The port the current listener is bound to (the chosen one when `port` is 0); 0 while
    // stopped.
    int listening_port() const;

    const MobileOptions& options() const { return options_; }
    core::Clock& clock() const;

  protected:
    std::pair<bool, std::string> _start_locked();
    bool _stop_locked();

  private:
    MobileOptions options_;
    std::shared_ptr<platform::HttpConnectionGroup> connections_;
    mutable std::mutex error_mutex_;
    std::atomic<int> preheat_threads_started_{0};
    std::mutex preheat_threads_mutex_;
    std::condition_variable preheat_threads_ended_;
    int preheat_threads_running_ = 0;  // under preheat_threads_mutex_
};

// "端口 " + port + " 无法监听：" + reason.
std::string listen_failure_message(int port, const std::string& reason);

}  // namespace vornel::mobile
