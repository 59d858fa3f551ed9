// What every job of the node shares: the key that names a job, its kind and
// stage caption, and the workers that take scene jobs (a job that "stop" may
// withdraw passes the pending key gate, pending_key_gate.h). The jobs
// themselves live in scene_jobs.h (the scene workers' jobs and results),
// place.h (the places' own jobs, on the scene workers and on the
// local-domains reader) and pending_job.h (what the node keeps with a
// pending job).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kova/contracts/ids.h"

namespace kova::node_host {

// What identifies a job in results, streamed chunks and the pending key
// gate: the job id together with the node session id.
struct JobKey {
  contracts::Uuid job;
  contracts::Uuid session;
  [[nodiscard]] bool empty() const noexcept { return job.is_nil(); }
  friend auto operator<=>(const JobKey&, const JobKey&) = default;
};

// What the node waits for; 68 kinds by number (0 to 67). The kind selects
// the handler of the job's result and the stage caption that the "working"
// event shows. Kinds the node starts today have names; the others are used
// by number until their screens exist.
enum class JobKind : std::uint8_t {
  Meeting = 1,          // "Смотрю календарь": a request of the meeting screens
  WriteMail = 5,        // "Пишу письмо": a mail being written; survives "stop"
  FileMoveCheck = 13,   // "Работаю": the check of a file move
  FileOperation = 14,   // "Работаю": a file move's submission, decision or status
  Answer = 15,          // "Думаю": a model's answer, or a line for a terminal (cancellable)
  ModelCheck = 16,      // "Думаю": does the model answer?
  ReadDay = 17,         // "Читаю день"
  CreateTask = 18,      // "Записываю задачу"
  ChangeTask = 19,      // "Меняю задачу": a task's done state or an edit
  DeleteTask = 20,      // "Удаляю задачу"
  RecallMemory = 8,     // "Вспоминаю": a recall of memory episodes
  RememberMemory = 9,   // "Запоминаю": a memory episode saved or deleted
  History = 36,         // "Читаю историю": a page of the operation history
  SavePerson = 37,      // "Смотрю людей": a person record written
  Projects = 50,        // "Смотрю проекты": a project read, operation or export
  Routines = 51,        // "Работаю": a routine read, save, archive or run
  OperationCheck = 63,  // "Читаю историю": one operation's status, or its cancel
  CalendarCheck = 59,   // "Смотрю календарь": an interrupted calendar operation
  MemoryProjects = 12,  // "Вспоминаю": the projects a new memory may be linked with
  ReadNotes = 27,       // "Читаю заметки": a page of notes
  ListPeople = 38,      // "Смотрю людей": the people
  DeleteNote = 21,      // "Удаляю заметку"
  SaveNote = 29,        // "Сохраняю заметку": a note written from its editor
  Code = 32,            // "Работаю": a coding request of the code screens
  FileScopes = 41,      // "Ищу файлы": the allowed folders read
  Files = 42,           // "Ищу файлы": a file index, revoke, search, text, open or link
};
inline constexpr std::uint8_t kJobKindCount = 68;

// The stage caption of a kind ("Читаю почту", "Думаю", ...); empty for a
// number outside 0..67.
[[nodiscard]] std::string_view stage_caption(JobKind kind) noexcept;

// The workers that take scene jobs, with their channel capacities.
// "kova-scene-history" is none of them: no job is sent to it.
enum class Worker : std::uint8_t {
  Host,    // "kova-scene-host" (16)
  Code,    // "kova-scene-code" (16)
  Social,  // "kova-scene-social" (1)
  Video,   // "kova-scene-video" (4)
};

}  // namespace kova::node_host
