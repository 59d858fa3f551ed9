-- index automation_drafts_by_project on automation_drafts
CREATE INDEX automation_drafts_by_project ON automation_drafts(project_id, created_at, draft_id)

-- index communication_drafts_by_created on communication_drafts
CREATE INDEX communication_drafts_by_created ON communication_drafts(created_at, draft_id)

-- index context_grants_by_expiry on context_grants
CREATE INDEX context_grants_by_expiry ON context_grants(expires_at)

-- index context_observations_by_grant on context_observations
CREATE INDEX context_observations_by_grant ON context_observations(grant_id, captured_at)

-- index discovery_modified on discovery_entries
CREATE INDEX discovery_modified ON discovery_entries(modified_ms DESC, path)

-- index discovery_names on discovery_entries
CREATE INDEX discovery_names ON discovery_entries(name COLLATE NOCASE)

-- index index_text_keys_by_row on index_text_keys
CREATE INDEX index_text_keys_by_row ON index_text_keys(text_row, source, entity)

-- index knowledge_notes_by_updated_at on knowledge_notes
CREATE INDEX knowledge_notes_by_updated_at ON knowledge_notes(updated_at DESC, note_id)

-- index meeting_consent_by_subject on meeting_consent_attestations
CREATE INDEX meeting_consent_by_subject ON meeting_consent_attestations(session_id, person_id, scope, sequence, attestation_id)

-- index meeting_sessions_by_prepared on meeting_sessions
CREATE INDEX meeting_sessions_by_prepared ON meeting_sessions(prepared_at, session_id)

-- index memory_episodes_by_remembered_at on memory_episodes
CREATE INDEX memory_episodes_by_remembered_at ON memory_episodes(remembered_at DESC, episode_id)

-- index memory_links_by_last_at on memory_links
CREATE INDEX memory_links_by_last_at ON memory_links(last_at)

-- index operation_journal_unfinished on operation_journal
CREATE INDEX operation_journal_unfinished ON operation_journal(state)
  WHERE state IN ('awaiting_confirmation', 'prepared', 'claimed', 'observed')

-- index projects_archived_operation_id on projects
CREATE UNIQUE INDEX projects_archived_operation_id ON projects(archived_operation_id)

-- index reminder_deliveries_by_task_due on reminder_deliveries
CREATE INDEX reminder_deliveries_by_task_due ON reminder_deliveries(task_id, due_at)

-- index reminder_deliveries_ready on reminder_deliveries
CREATE INDEX reminder_deliveries_ready ON reminder_deliveries(state, next_attempt_at)

-- index social_metric_history_by_resource on social_metric_history
CREATE INDEX social_metric_history_by_resource ON social_metric_history(account_json, resource, captured_at)

-- index task_versions_by_created on task_versions
CREATE INDEX task_versions_by_created ON task_versions(created_at, task_id)

-- index task_versions_by_day on task_versions
CREATE INDEX task_versions_by_day ON task_versions(day_id, day_revision, task_id, task_revision)

-- index task_versions_due_watch on task_versions
CREATE INDEX task_versions_due_watch ON task_versions(
  json_extract(CASE WHEN json_valid(projection_json) THEN projection_json END, '$.state'),
  julianday(json_extract(CASE WHEN json_valid(projection_json) THEN projection_json END, '$.dueAt'))
)

-- index tasks_by_day on tasks
CREATE INDEX tasks_by_day ON tasks(day_id, created_at, task_id)

-- index work_intake_by_work on work_intake
CREATE INDEX work_intake_by_work ON work_intake(work_id)

-- index workflow_steps_by_state on workflow_steps
CREATE INDEX workflow_steps_by_state ON workflow_steps(state)

-- index workflow_waits_by_wake on workflow_waits
CREATE INDEX workflow_waits_by_wake ON workflow_waits(kind, wake_at)

-- table automation_drafts on automation_drafts
CREATE TABLE automation_drafts (
  draft_id TEXT PRIMARY KEY NOT NULL CHECK (length(draft_id) = 36),
  operation_id TEXT NOT NULL UNIQUE CHECK (length(operation_id) = 36) REFERENCES operation_journal(operation_id),
  project_id TEXT NOT NULL CHECK (length(project_id) = 36) REFERENCES projects(project_id),
  kind TEXT NOT NULL CHECK (kind IN ('skill', 'routine', 'agentRun')),
  portfolio_version INTEGER NOT NULL UNIQUE CHECK (portfolio_version > 0 AND portfolio_version <= 9007199254740991),
  draft_version INTEGER NOT NULL CHECK (draft_version = 1),
  created_at TEXT NOT NULL CHECK (length(created_at) BETWEEN 20 AND 64),
  projection_json TEXT NOT NULL CHECK (json_valid(projection_json) AND length(CAST(projection_json AS BLOB)) BETWEEN 2 AND 131072)
) STRICT

-- table coding_checkpoints on coding_checkpoints
CREATE TABLE coding_checkpoints (
  key TEXT PRIMARY KEY NOT NULL CHECK (length(key) = 64),
  revision INTEGER NOT NULL CHECK (revision > 0),
  body TEXT NOT NULL CHECK (length(body) <= 524288)
) STRICT

-- table coding_queue on coding_queue
CREATE TABLE coding_queue (
  id TEXT PRIMARY KEY NOT NULL,
  revision INTEGER NOT NULL CHECK (revision > 0),
  age INTEGER NOT NULL DEFAULT 0 CHECK (age >= 0),
  body TEXT NOT NULL CHECK (length(body) <= 524288)
) STRICT

-- table communication_draft_recipients on communication_draft_recipients
CREATE TABLE communication_draft_recipients (
  draft_id TEXT NOT NULL REFERENCES communication_drafts(draft_id),
  ordinal INTEGER NOT NULL CHECK (ordinal >= 0),
  person_id TEXT NOT NULL REFERENCES person_records(person_id),
  PRIMARY KEY (draft_id, ordinal),
  UNIQUE (draft_id, person_id)
)

-- table communication_drafts on communication_drafts
CREATE TABLE communication_drafts (
  draft_id TEXT PRIMARY KEY NOT NULL,
  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),
  created_at TEXT NOT NULL,
  projection_json TEXT NOT NULL
)

-- table context_grants on context_grants
CREATE TABLE "context_grants" (
  grant_id TEXT PRIMARY KEY NOT NULL CHECK (length(grant_id) = 36),
  revision INTEGER NOT NULL CHECK (revision >= 1 AND revision <= 9007199254740991),
  consumer_json TEXT NOT NULL CHECK (json_valid(consumer_json)),
  source_json TEXT NOT NULL CHECK (CASE WHEN json_valid(source_json) THEN json_type(source_json) = 'object' AND json_extract(source_json, '$.processId') > 0 ELSE 0 END),
  data_kind TEXT NOT NULL CHECK (data_kind IN ('visibleText', 'screenReading', 'socialStatistics', 'socialComments')),
  purpose TEXT NOT NULL CHECK (purpose IN ('readSummary', 'draftReply')),
  destination TEXT NOT NULL CHECK (destination IN ('localOnly', 'cloud')),
  byte_limit INTEGER NOT NULL CHECK (byte_limit >= 1 AND byte_limit <= 65536),
  issued_at TEXT NOT NULL CHECK (length(issued_at) BETWEEN 20 AND 64),
  expires_at TEXT NOT NULL CHECK (length(expires_at) BETWEEN 20 AND 64),
  revoked_at TEXT CHECK (revoked_at IS NULL OR length(revoked_at) BETWEEN 20 AND 64),
  CHECK (expires_at > issued_at)
) STRICT

-- table context_observations on context_observations
CREATE TABLE "context_observations" (
  observation_id TEXT PRIMARY KEY NOT NULL CHECK (length(observation_id) = 36),
  grant_id TEXT NOT NULL CHECK (length(grant_id) = 36) REFERENCES "context_grants"(grant_id),
  grant_revision INTEGER NOT NULL CHECK (grant_revision >= 1),
  source_json TEXT NOT NULL CHECK (CASE WHEN json_valid(source_json) THEN json_type(source_json) = 'object' AND json_extract(source_json, '$.processId') > 0 ELSE 0 END),
  captured_at TEXT NOT NULL CHECK (length(captured_at) BETWEEN 20 AND 64),
  fresh_until TEXT NOT NULL CHECK (length(fresh_until) BETWEEN 20 AND 64),
  content_digest TEXT NOT NULL CHECK (length(content_digest) = 64 AND content_digest NOT GLOB '*[^0-9a-f]*'),
  truncated INTEGER NOT NULL CHECK (truncated IN (0, 1)),
  linked_operation TEXT CHECK (linked_operation IS NULL OR length(linked_operation) = 36),
  linked_intent TEXT CHECK (linked_intent IS NULL OR length(linked_intent) = 36),
  reading_method TEXT CHECK (reading_method IS NULL OR reading_method IN ('windowText', 'documentOcr', 'screenVision', 'socialApi')),
  CHECK (fresh_until > captured_at)
) STRICT

-- table conversation_context on conversation_context
CREATE TABLE conversation_context (
  slot TEXT PRIMARY KEY NOT NULL,
  history TEXT NOT NULL CHECK (length(history) <= 65536),
  updated_at_ms INTEGER NOT NULL
) STRICT

-- table day_projections on day_projections
CREATE TABLE day_projections (
  day_id TEXT PRIMARY KEY NOT NULL,
  revision INTEGER NOT NULL CHECK (revision >= 0)
)

-- table discovery_entries on discovery_entries
CREATE TABLE discovery_entries (
  scope TEXT NOT NULL REFERENCES discovery_scopes(path) ON DELETE CASCADE,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('file', 'folder')),
  size INTEGER NOT NULL,
  modified_ms INTEGER NOT NULL,
  body TEXT NOT NULL,
  search_name TEXT NOT NULL,
  search_body TEXT NOT NULL,
  truncated INTEGER NOT NULL CHECK (truncated IN (0, 1)),
  PRIMARY KEY (scope, path)
) STRICT

-- table discovery_fts on discovery_fts
CREATE VIRTUAL TABLE discovery_fts USING fts5(scope UNINDEXED, path UNINDEXED, name, body, tokenize='trigram')

-- table discovery_fts_config on discovery_fts_config
CREATE TABLE 'discovery_fts_config'(k PRIMARY KEY, v) WITHOUT ROWID

-- table discovery_fts_content on discovery_fts_content
CREATE TABLE 'discovery_fts_content'(id INTEGER PRIMARY KEY, c0, c1, c2, c3)

-- table discovery_fts_data on discovery_fts_data
CREATE TABLE 'discovery_fts_data'(id INTEGER PRIMARY KEY, block BLOB)

-- table discovery_fts_docsize on discovery_fts_docsize
CREATE TABLE 'discovery_fts_docsize'(id INTEGER PRIMARY KEY, sz BLOB)

-- table discovery_fts_idx on discovery_fts_idx
CREATE TABLE 'discovery_fts_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID

-- table discovery_scopes on discovery_scopes
CREATE TABLE discovery_scopes (
  path TEXT PRIMARY KEY NOT NULL,
  content INTEGER NOT NULL CHECK (content IN (0, 1)),
  active INTEGER NOT NULL CHECK (active IN (0, 1)),
  revision INTEGER NOT NULL CHECK (revision > 0),
  indexed_at_ms INTEGER NOT NULL,
  entries INTEGER NOT NULL,
  incomplete INTEGER NOT NULL CHECK (incomplete IN (0, 1)),
  skipped INTEGER NOT NULL
) STRICT

-- table index_text on index_text
CREATE VIRTUAL TABLE index_text USING fts5(source UNINDEXED, entity UNINDEXED, body, tokenize='trigram')

-- table index_text_config on index_text_config
CREATE TABLE 'index_text_config'(k PRIMARY KEY, v) WITHOUT ROWID

-- table index_text_content on index_text_content
CREATE TABLE 'index_text_content'(id INTEGER PRIMARY KEY, c0, c1, c2)

-- table index_text_data on index_text_data
CREATE TABLE 'index_text_data'(id INTEGER PRIMARY KEY, block BLOB)

-- table index_text_docsize on index_text_docsize
CREATE TABLE 'index_text_docsize'(id INTEGER PRIMARY KEY, sz BLOB)

-- table index_text_idx on index_text_idx
CREATE TABLE 'index_text_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID

-- table index_text_keys on index_text_keys
CREATE TABLE index_text_keys (
  source TEXT NOT NULL,
  entity TEXT NOT NULL,
  text_row INTEGER NOT NULL,
  PRIMARY KEY (source, entity, text_row)
) STRICT, WITHOUT ROWID

-- table index_vectors on index_vectors
CREATE TABLE index_vectors (
  source TEXT NOT NULL,
  entity TEXT NOT NULL,
  binding TEXT NOT NULL CHECK (length(binding) = 64),
  dims INTEGER NOT NULL CHECK (dims > 0 AND dims <= 1024),
  body BLOB NOT NULL CHECK (length(body) = dims * 4),
  PRIMARY KEY (source, entity)
) STRICT

-- table knowledge_note_versions on knowledge_note_versions
CREATE TABLE knowledge_note_versions (
  note_id TEXT NOT NULL REFERENCES knowledge_notes(note_id) DEFERRABLE INITIALLY DEFERRED,
  version INTEGER NOT NULL CHECK (version > 0 AND version <= 9007199254740991),
  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),
  observed_at TEXT NOT NULL,
  projection_json TEXT NOT NULL CHECK (json_valid(projection_json)),
  PRIMARY KEY (note_id, version)
) STRICT

-- table knowledge_notes on knowledge_notes
CREATE TABLE knowledge_notes (
  note_id TEXT PRIMARY KEY NOT NULL,
  current_version INTEGER NOT NULL CHECK (current_version > 0 AND current_version <= 9007199254740991),
  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  projection_json TEXT NOT NULL CHECK (json_valid(projection_json))
) STRICT

-- table meeting_consent_attestations on meeting_consent_attestations
CREATE TABLE meeting_consent_attestations (
  attestation_id TEXT PRIMARY KEY NOT NULL,
  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),
  session_id TEXT NOT NULL,
  person_id TEXT NOT NULL,
  scope TEXT NOT NULL CHECK (scope IN ('audio_capture', 'transcription', 'automated_notes')),
  decision TEXT NOT NULL CHECK (decision IN ('granted', 'declined', 'revoked')),
  sequence INTEGER NOT NULL CHECK (sequence > 0 AND sequence <= 9007199254740991),
  attested_at TEXT NOT NULL,
  projection_json TEXT NOT NULL,
  UNIQUE (session_id, person_id, scope, sequence),
  FOREIGN KEY (session_id, person_id) REFERENCES meeting_session_participants(session_id, person_id)
)

-- table meeting_session_participants on meeting_session_participants
CREATE TABLE meeting_session_participants (
  session_id TEXT NOT NULL REFERENCES meeting_sessions(session_id),
  ordinal INTEGER NOT NULL CHECK (ordinal >= 0),
  person_id TEXT NOT NULL REFERENCES person_records(person_id),
  PRIMARY KEY (session_id, ordinal),
  UNIQUE (session_id, person_id)
)

-- table meeting_sessions on meeting_sessions
CREATE TABLE meeting_sessions (
  session_id TEXT PRIMARY KEY NOT NULL,
  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),
  prepared_at TEXT NOT NULL,
  projection_json TEXT NOT NULL
)

-- table memory_episodes on memory_episodes
CREATE TABLE memory_episodes (
  episode_id TEXT PRIMARY KEY NOT NULL,
  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),
  occurred_at TEXT NOT NULL,
  remembered_at TEXT NOT NULL,
  projection_json TEXT NOT NULL CHECK (json_valid(projection_json))
) STRICT

-- table memory_links on memory_links
CREATE TABLE memory_links (
  link_a TEXT NOT NULL,
  link_b TEXT NOT NULL,
  weight INTEGER NOT NULL CHECK (weight > 0 AND weight <= 9007199254740991),
  last_at TEXT NOT NULL,
  PRIMARY KEY (link_a, link_b)
) STRICT

-- table memory_touches on memory_touches
CREATE TABLE memory_touches (
  entity TEXT PRIMARY KEY NOT NULL,
  touches INTEGER NOT NULL CHECK (touches > 0 AND touches <= 9007199254740991),
  last_at TEXT NOT NULL
) STRICT

-- table operation_journal on operation_journal
CREATE TABLE operation_journal (
  operation_id TEXT PRIMARY KEY NOT NULL,
  intent_id TEXT NOT NULL UNIQUE,
  plan_json TEXT NOT NULL,
  effect_json TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('awaiting_confirmation', 'prepared', 'claimed', 'observed', 'succeeded', 'failed', 'unknown')),
  confirmation_json TEXT,
  claim_token TEXT,
  evidence_json TEXT,
  receipt_json TEXT,
  projection_json TEXT,
  claimed_at TEXT,
  observed_at TEXT,
  terminal_at TEXT
, origin TEXT)

-- table person_records on person_records
CREATE TABLE person_records (
  person_id TEXT PRIMARY KEY NOT NULL,
  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),
  created_at TEXT NOT NULL,
  projection_json TEXT NOT NULL
)

-- table project_portfolio on project_portfolio
CREATE TABLE project_portfolio (
  singleton INTEGER PRIMARY KEY NOT NULL CHECK (singleton = 1),
  version INTEGER NOT NULL CHECK (version >= 0 AND version <= 9007199254740991),
  selected_project_id TEXT REFERENCES projects(project_id),
  selected_at TEXT,
  CHECK ((version = 0 AND selected_project_id IS NULL AND selected_at IS NULL)
      OR (version > 0 AND selected_project_id IS NOT NULL AND selected_at IS NOT NULL))
) STRICT

-- table project_records on project_records
CREATE TABLE project_records (
  record_id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(project_id),
  kind TEXT NOT NULL CHECK (kind IN ('milestone', 'risk', 'decision', 'stakeholder', 'workstream', 'dependency')),
  create_operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),
  resolve_operation_id TEXT UNIQUE REFERENCES operation_journal(operation_id),
  created_at TEXT NOT NULL,
  resolved_at TEXT,
  projection_json TEXT NOT NULL CHECK (json_valid(projection_json))
) STRICT

-- table project_selections on project_selections
CREATE TABLE project_selections (
  operation_id TEXT PRIMARY KEY NOT NULL REFERENCES operation_journal(operation_id),
  version INTEGER NOT NULL UNIQUE CHECK (version > 0 AND version <= 9007199254740991),
  project_id TEXT NOT NULL REFERENCES projects(project_id),
  selected_at TEXT NOT NULL,
  projection_json TEXT NOT NULL CHECK (json_valid(projection_json))
) STRICT

-- table projects on projects
CREATE TABLE projects (
  project_id TEXT PRIMARY KEY NOT NULL,
  create_operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),
  created_at TEXT NOT NULL,
  projection_json TEXT NOT NULL CHECK (json_valid(projection_json))
, archived_at TEXT, archived_operation_id TEXT REFERENCES operation_journal(operation_id)) STRICT

-- table reminder_deliveries on reminder_deliveries
CREATE TABLE "reminder_deliveries" (
  delivery_id TEXT PRIMARY KEY NOT NULL CHECK (length(delivery_id) = 36),
  task_id TEXT NOT NULL CHECK (length(task_id) = 36),
  due_at TEXT NOT NULL CHECK (length(due_at) BETWEEN 20 AND 64),
  channel TEXT NOT NULL CHECK (channel IN ('notification', 'speech', 'phone_push')),
  state TEXT NOT NULL CHECK (state IN ('pending', 'in_flight', 'accepted', 'exhausted', 'obsolete')),
  attempts INTEGER NOT NULL CHECK (attempts >= 0 AND attempts <= 64),
  next_attempt_at TEXT CHECK (next_attempt_at IS NULL OR length(next_attempt_at) BETWEEN 20 AND 64),
  claim_token TEXT CHECK (claim_token IS NULL OR length(claim_token) = 32),
  claim_expires_at TEXT CHECK (claim_expires_at IS NULL OR length(claim_expires_at) BETWEEN 20 AND 64),
  error_code TEXT CHECK (error_code IS NULL OR error_code IN ('native_unavailable', 'native_refused', 'attempt_unresolved')),
  enqueued_at TEXT NOT NULL CHECK (length(enqueued_at) BETWEEN 20 AND 64),
  updated_at TEXT NOT NULL CHECK (length(updated_at) BETWEEN 20 AND 64),
  CHECK ((state = 'pending' AND next_attempt_at IS NOT NULL AND claim_token IS NULL AND claim_expires_at IS NULL)
      OR (state = 'in_flight' AND claim_token IS NOT NULL AND claim_expires_at IS NOT NULL)
      OR (state IN ('accepted', 'exhausted', 'obsolete') AND next_attempt_at IS NULL AND claim_token IS NULL AND claim_expires_at IS NULL))
) STRICT

-- table run_context_usage on run_context_usage
CREATE TABLE "run_context_usage" (
  run_id TEXT PRIMARY KEY NOT NULL CHECK (length(run_id) = 36),
  observation_count INTEGER NOT NULL CHECK (observation_count >= 0 AND observation_count <= 8),
  observation_bytes INTEGER NOT NULL CHECK (observation_bytes >= 0 AND observation_bytes <= 262144),
  updated_at TEXT NOT NULL CHECK (length(updated_at) BETWEEN 20 AND 64)
) STRICT

-- table schema_migrations on schema_migrations
CREATE TABLE schema_migrations (
  version INTEGER PRIMARY KEY NOT NULL CHECK (version > 0),
  name TEXT NOT NULL,
  checksum TEXT NOT NULL CHECK (length(checksum) = 64)
)

-- table social_metric_history on social_metric_history
CREATE TABLE social_metric_history (
  observation_id TEXT PRIMARY KEY NOT NULL REFERENCES context_observations(observation_id),
  account_json TEXT NOT NULL CHECK (json_valid(account_json)),
  resource TEXT NOT NULL CHECK (length(resource) BETWEEN 1 AND 128),
  snapshot_json TEXT NOT NULL CHECK (json_valid(snapshot_json) AND length(snapshot_json) <= 8192),
  captured_at TEXT NOT NULL,
  expires_at TEXT NOT NULL CHECK (expires_at > captured_at)
) STRICT

-- table sync_acknowledgements on sync_acknowledgements
CREATE TABLE sync_acknowledgements (
  device_id TEXT NOT NULL REFERENCES sync_devices(device_id),
  change_id TEXT NOT NULL REFERENCES sync_changes(change_id),
  PRIMARY KEY (device_id, change_id)
) STRICT

-- table sync_changes on sync_changes
CREATE TABLE sync_changes (
  change_id TEXT PRIMARY KEY NOT NULL CHECK (length(change_id) = 36),
  entity_key TEXT NOT NULL,
  author TEXT NOT NULL,
  body TEXT NOT NULL CHECK (json_valid(body)),
  operation_id TEXT NOT NULL REFERENCES operation_journal(operation_id)
) STRICT

-- table sync_devices on sync_devices
CREATE TABLE sync_devices (
  device_id TEXT PRIMARY KEY NOT NULL CHECK (length(device_id) = 36),
  active INTEGER NOT NULL CHECK (active IN (0, 1))
) STRICT

-- table sync_heads on sync_heads
CREATE TABLE sync_heads (
  entity_key TEXT NOT NULL,
  change_id TEXT NOT NULL REFERENCES sync_changes(change_id),
  PRIMARY KEY (entity_key, change_id)
) STRICT

-- table sync_identity on sync_identity
CREATE TABLE sync_identity (
  singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
  device_id TEXT NOT NULL UNIQUE CHECK (length(device_id) = 36)
) STRICT

-- table sync_inbox on sync_inbox
CREATE TABLE sync_inbox (
  change_id TEXT PRIMARY KEY NOT NULL REFERENCES sync_changes(change_id),
  operation_id TEXT NOT NULL REFERENCES operation_journal(operation_id)
) STRICT

-- table sync_inputs on sync_inputs
CREATE TABLE sync_inputs (
  operation_id TEXT PRIMARY KEY NOT NULL REFERENCES operation_journal(operation_id),
  body TEXT NOT NULL CHECK (json_valid(body))
) STRICT

-- table sync_outbox on sync_outbox
CREATE TABLE sync_outbox (
  change_id TEXT PRIMARY KEY NOT NULL REFERENCES sync_changes(change_id)
) STRICT

-- table task_current on task_current
CREATE TABLE task_current (
  task_id TEXT PRIMARY KEY NOT NULL,
  task_revision INTEGER NOT NULL CHECK (task_revision >= 0 AND task_revision <= 9007199254740991),
  FOREIGN KEY (task_id, task_revision) REFERENCES task_versions(task_id, task_revision) DEFERRABLE INITIALLY DEFERRED
)

-- table task_versions on task_versions
CREATE TABLE task_versions (
  task_id TEXT NOT NULL,
  task_revision INTEGER NOT NULL CHECK (task_revision >= 0 AND task_revision <= 9007199254740991),
  day_revision INTEGER NOT NULL CHECK (day_revision > 0 AND day_revision <= 9007199254740991),
  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),
  day_id TEXT NOT NULL REFERENCES day_projections(day_id) DEFERRABLE INITIALLY DEFERRED,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  projection_json TEXT NOT NULL CHECK (json_valid(projection_json)),
  PRIMARY KEY (task_id, task_revision),
  UNIQUE (day_id, day_revision)
)

-- table tasks on tasks
CREATE TABLE tasks (
  task_id TEXT PRIMARY KEY NOT NULL,
  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),
  day_id TEXT NOT NULL REFERENCES day_projections(day_id) DEFERRABLE INITIALLY DEFERRED,
  created_at TEXT NOT NULL,
  projection_json TEXT NOT NULL
)

-- table web_search_claims on web_search_claims
CREATE TABLE "web_search_claims" (
  grant_id TEXT PRIMARY KEY NOT NULL REFERENCES "context_grants"(grant_id),
  grant_revision INTEGER NOT NULL CHECK (grant_revision >= 1),
  claimed_at TEXT NOT NULL CHECK (length(claimed_at) BETWEEN 20 AND 64)
) STRICT

-- table work_events on work_events
CREATE TABLE work_events (
  work_id TEXT NOT NULL REFERENCES work_heads(work_id),
  sequence INTEGER NOT NULL CHECK (sequence > 0),
  identity TEXT NOT NULL CHECK (length(identity) = 64),
  occurred_at TEXT NOT NULL,
  body TEXT NOT NULL CHECK (json_valid(body) AND length(body) <= 32768),
  PRIMARY KEY (work_id, sequence),
  UNIQUE (work_id, identity)
) STRICT

-- table work_heads on work_heads
CREATE TABLE work_heads (
  work_id TEXT PRIMARY KEY NOT NULL CHECK (length(work_id) = 36),
  revision INTEGER NOT NULL CHECK (revision > 0 AND revision <= 9007199254740991),
  sequence INTEGER NOT NULL DEFAULT 0 CHECK (sequence >= 0),
  body TEXT NOT NULL CHECK (json_valid(body) AND length(body) <= 131072),
  operation_id TEXT NOT NULL REFERENCES operation_journal(operation_id)
) STRICT

-- table work_intake on work_intake
CREATE TABLE work_intake (
  intent_id TEXT PRIMARY KEY NOT NULL CHECK (length(intent_id) = 36),
  work_id TEXT NOT NULL REFERENCES work_heads(work_id),
  revision INTEGER NOT NULL CHECK (revision > 0)
) STRICT

-- table work_latents on work_latents
CREATE TABLE work_latents (
  work_id TEXT PRIMARY KEY NOT NULL REFERENCES work_heads(work_id),
  revision INTEGER NOT NULL,
  sequence INTEGER NOT NULL,
  binding TEXT NOT NULL CHECK (length(binding) = 64),
  body BLOB NOT NULL CHECK (length(body) <= 65536)
) STRICT

-- table work_material_keys on work_material_keys
CREATE TABLE work_material_keys (
  kind TEXT NOT NULL,
  identity TEXT NOT NULL,
  material INTEGER NOT NULL,
  PRIMARY KEY (kind, identity, material)
) STRICT, WITHOUT ROWID

-- table work_materials on work_materials
CREATE VIRTUAL TABLE work_materials USING fts5(kind UNINDEXED, identity UNINDEXED, project UNINDEXED, text, tokenize='unicode61')

-- table work_materials_config on work_materials_config
CREATE TABLE 'work_materials_config'(k PRIMARY KEY, v) WITHOUT ROWID

-- table work_materials_content on work_materials_content
CREATE TABLE 'work_materials_content'(id INTEGER PRIMARY KEY, c0, c1, c2, c3)

-- table work_materials_data on work_materials_data
CREATE TABLE 'work_materials_data'(id INTEGER PRIMARY KEY, block BLOB)

-- table work_materials_docsize on work_materials_docsize
CREATE TABLE 'work_materials_docsize'(id INTEGER PRIMARY KEY, sz BLOB)

-- table work_materials_idx on work_materials_idx
CREATE TABLE 'work_materials_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID

-- table work_processes on work_processes
CREATE TABLE work_processes (
  work_id TEXT NOT NULL REFERENCES work_heads(work_id),
  reference TEXT NOT NULL CHECK (json_valid(reference) AND length(reference) <= 1024),
  PRIMARY KEY (work_id, reference)
) STRICT

-- table work_search on work_search
CREATE VIRTUAL TABLE work_search USING fts5(work_id UNINDEXED, revision UNINDEXED, text, tokenize='unicode61')

-- table work_search_config on work_search_config
CREATE TABLE 'work_search_config'(k PRIMARY KEY, v) WITHOUT ROWID

-- table work_search_content on work_search_content
CREATE TABLE 'work_search_content'(id INTEGER PRIMARY KEY, c0, c1, c2)

-- table work_search_data on work_search_data
CREATE TABLE 'work_search_data'(id INTEGER PRIMARY KEY, block BLOB)

-- table work_search_docsize on work_search_docsize
CREATE TABLE 'work_search_docsize'(id INTEGER PRIMARY KEY, sz BLOB)

-- table work_search_idx on work_search_idx
CREATE TABLE 'work_search_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID

-- table work_search_keys on work_search_keys
CREATE TABLE work_search_keys (
  work_id TEXT NOT NULL,
  search_row INTEGER NOT NULL,
  PRIMARY KEY (work_id, search_row)
) STRICT, WITHOUT ROWID

-- table work_versions on work_versions
CREATE TABLE work_versions (
  work_id TEXT NOT NULL REFERENCES work_heads(work_id) DEFERRABLE INITIALLY DEFERRED,
  revision INTEGER NOT NULL CHECK (revision > 0),
  operation_id TEXT NOT NULL UNIQUE REFERENCES operation_journal(operation_id),
  body TEXT NOT NULL CHECK (json_valid(body) AND length(body) <= 131072),
  PRIMARY KEY (work_id, revision)
) STRICT

-- table workflow_decisions on workflow_decisions
CREATE TABLE workflow_decisions (
  decision_id TEXT PRIMARY KEY NOT NULL CHECK (length(decision_id) = 36),
  run_id TEXT NOT NULL CHECK (length(run_id) = 36) REFERENCES workflow_runs(run_id),
  step_ordinal INTEGER NOT NULL CHECK (step_ordinal >= 0 AND step_ordinal <= 15),
  expected_revision INTEGER NOT NULL CHECK (expected_revision >= 1 AND expected_revision <= 9007199254740991),
  action_binding TEXT NOT NULL CHECK (length(action_binding) = 64 AND action_binding NOT GLOB '*[^0-9a-f]*'),
  decision TEXT NOT NULL CHECK (decision IN ('approve', 'decline')),
  expires_at TEXT NOT NULL CHECK (length(expires_at) BETWEEN 20 AND 64),
  consumed_at TEXT CHECK (consumed_at IS NULL OR length(consumed_at) BETWEEN 20 AND 64)
) STRICT

-- table workflow_runs on workflow_runs
CREATE TABLE workflow_runs (
  run_id TEXT PRIMARY KEY NOT NULL CHECK (length(run_id) = 36),
  definition_id TEXT NOT NULL CHECK (length(definition_id) = 36),
  definition_version INTEGER NOT NULL CHECK (definition_version >= 1 AND definition_version <= 65535),
  revision INTEGER NOT NULL CHECK (revision >= 1 AND revision <= 9007199254740991),
  state TEXT NOT NULL CHECK (state IN ('ready', 'running', 'waitingUser', 'waitingTime', 'blockedUnknown', 'completed', 'failed', 'cancelled')),
  definition_json TEXT NOT NULL CHECK (json_valid(definition_json)),
  created_at TEXT NOT NULL CHECK (length(created_at) BETWEEN 20 AND 64),
  updated_at TEXT NOT NULL CHECK (length(updated_at) BETWEEN 20 AND 64),
  CHECK (updated_at >= created_at)
) STRICT

-- table workflow_steps on workflow_steps
CREATE TABLE workflow_steps (
  run_id TEXT NOT NULL CHECK (length(run_id) = 36) REFERENCES workflow_runs(run_id),
  ordinal INTEGER NOT NULL CHECK (ordinal >= 0 AND ordinal <= 15),
  state TEXT NOT NULL CHECK (state IN ('pending', 'waiting', 'operationLinked', 'completed', 'failed', 'unknown', 'skipped')),
  operation_id TEXT CHECK (operation_id IS NULL OR length(operation_id) = 36),
  intent_id TEXT CHECK (intent_id IS NULL OR length(intent_id) = 36),
  request_binding TEXT CHECK (request_binding IS NULL OR length(request_binding) = 64),
  PRIMARY KEY (run_id, ordinal),
  CHECK (state = 'operationLinked' OR state IN ('completed', 'failed', 'unknown')
      OR (operation_id IS NULL AND intent_id IS NULL AND request_binding IS NULL))
) STRICT

-- table workflow_waits on workflow_waits
CREATE TABLE workflow_waits (
  run_id TEXT NOT NULL CHECK (length(run_id) = 36) REFERENCES workflow_runs(run_id),
  kind TEXT NOT NULL CHECK (kind IN ('time', 'user')),
  wake_at TEXT NOT NULL CHECK (length(wake_at) BETWEEN 20 AND 64),
  PRIMARY KEY (run_id, kind)
) STRICT

-- trigger meeting_consent_attestations_immutable_delete on meeting_consent_attestations
CREATE TRIGGER meeting_consent_attestations_immutable_delete BEFORE DELETE ON meeting_consent_attestations
BEGIN SELECT RAISE(ABORT, 'meeting consent attestations are immutable'); END

-- trigger meeting_consent_attestations_immutable_update on meeting_consent_attestations
CREATE TRIGGER meeting_consent_attestations_immutable_update BEFORE UPDATE ON meeting_consent_attestations
BEGIN SELECT RAISE(ABORT, 'meeting consent attestations are immutable'); END

-- trigger operation_journal_shape_insert on operation_journal
CREATE TRIGGER operation_journal_shape_insert BEFORE INSERT ON operation_journal
WHEN NOT coalesce((
  (NEW.confirmation_json IS NULL OR (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.descriptor'), '') = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('awaiting', 'confirmed', 'cancelled', 'expired') ELSE 0 END))
  AND (
  (NEW.state = 'awaiting_confirmation' AND (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('awaiting') ELSE 0 END) AND NEW.claim_token IS NULL AND NEW.evidence_json IS NULL AND NEW.claimed_at IS NULL AND NEW.observed_at IS NULL AND NEW.receipt_json IS NULL AND NEW.projection_json IS NULL AND NEW.terminal_at IS NULL)
  OR (NEW.state = 'prepared' AND (NEW.confirmation_json IS NULL OR (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('confirmed') ELSE 0 END)) AND NEW.claim_token IS NULL AND NEW.evidence_json IS NULL AND NEW.claimed_at IS NULL AND NEW.observed_at IS NULL AND NEW.receipt_json IS NULL AND NEW.projection_json IS NULL AND NEW.terminal_at IS NULL)
  OR (NEW.state = 'claimed' AND (NEW.confirmation_json IS NULL OR (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('confirmed') ELSE 0 END)) AND NEW.claim_token IS NOT NULL AND length(NEW.claim_token) = 32 AND NEW.claim_token NOT GLOB '*[^0-9a-f]*' AND NEW.evidence_json IS NULL AND NEW.receipt_json IS NULL AND NEW.projection_json IS NULL AND NEW.claimed_at IS NOT NULL AND NEW.observed_at IS NULL AND NEW.terminal_at IS NULL)
  OR (NEW.state = 'observed' AND (NEW.confirmation_json IS NULL OR (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('confirmed') ELSE 0 END)) AND NEW.claim_token IS NOT NULL AND length(NEW.claim_token) = 32 AND NEW.claim_token NOT GLOB '*[^0-9a-f]*' AND NEW.evidence_json IS NOT NULL AND NEW.receipt_json IS NULL AND NEW.projection_json IS NULL AND NEW.claimed_at IS NOT NULL AND NEW.observed_at IS NOT NULL AND NEW.terminal_at IS NULL)
  OR (NEW.state = 'succeeded' AND (NEW.confirmation_json IS NULL OR (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('confirmed') ELSE 0 END)) AND NEW.claim_token IS NOT NULL AND length(NEW.claim_token) = 32 AND NEW.claim_token NOT GLOB '*[^0-9a-f]*' AND NEW.evidence_json IS NOT NULL AND NEW.receipt_json IS NOT NULL AND NEW.projection_json IS NOT NULL AND NEW.claimed_at IS NOT NULL AND NEW.observed_at IS NOT NULL AND NEW.terminal_at IS NOT NULL)
  OR (NEW.state IN ('failed', 'unknown') AND (NEW.confirmation_json IS NULL OR (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('confirmed') ELSE 0 END)) AND NEW.claim_token IS NOT NULL AND length(NEW.claim_token) = 32 AND NEW.claim_token NOT GLOB '*[^0-9a-f]*' AND ((NEW.evidence_json IS NOT NULL AND NEW.observed_at IS NOT NULL) OR (NEW.evidence_json IS NULL AND NEW.observed_at IS NULL)) AND NEW.receipt_json IS NOT NULL AND NEW.projection_json IS NULL AND NEW.claimed_at IS NOT NULL AND NEW.terminal_at IS NOT NULL)
  OR (NEW.state = 'failed' AND (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('cancelled', 'expired') ELSE 0 END) AND NEW.claim_token IS NULL AND NEW.evidence_json IS NULL AND NEW.claimed_at IS NULL AND NEW.observed_at IS NULL AND NEW.receipt_json IS NOT NULL AND NEW.projection_json IS NULL AND NEW.terminal_at IS NOT NULL)
  )
), 0)
BEGIN SELECT RAISE(ABORT, 'invalid operation journal shape'); END

-- trigger operation_journal_shape_update on operation_journal
CREATE TRIGGER operation_journal_shape_update BEFORE UPDATE ON operation_journal
WHEN NOT coalesce((
  (NEW.confirmation_json IS NULL OR (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.descriptor'), '') = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('awaiting', 'confirmed', 'cancelled', 'expired') ELSE 0 END))
  AND (
  (NEW.state = 'awaiting_confirmation' AND (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('awaiting') ELSE 0 END) AND NEW.claim_token IS NULL AND NEW.evidence_json IS NULL AND NEW.claimed_at IS NULL AND NEW.observed_at IS NULL AND NEW.receipt_json IS NULL AND NEW.projection_json IS NULL AND NEW.terminal_at IS NULL)
  OR (NEW.state = 'prepared' AND (NEW.confirmation_json IS NULL OR (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('confirmed') ELSE 0 END)) AND NEW.claim_token IS NULL AND NEW.evidence_json IS NULL AND NEW.claimed_at IS NULL AND NEW.observed_at IS NULL AND NEW.receipt_json IS NULL AND NEW.projection_json IS NULL AND NEW.terminal_at IS NULL)
  OR (NEW.state = 'claimed' AND (NEW.confirmation_json IS NULL OR (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('confirmed') ELSE 0 END)) AND NEW.claim_token IS NOT NULL AND length(NEW.claim_token) = 32 AND NEW.claim_token NOT GLOB '*[^0-9a-f]*' AND NEW.evidence_json IS NULL AND NEW.receipt_json IS NULL AND NEW.projection_json IS NULL AND NEW.claimed_at IS NOT NULL AND NEW.observed_at IS NULL AND NEW.terminal_at IS NULL)
  OR (NEW.state = 'observed' AND (NEW.confirmation_json IS NULL OR (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('confirmed') ELSE 0 END)) AND NEW.claim_token IS NOT NULL AND length(NEW.claim_token) = 32 AND NEW.claim_token NOT GLOB '*[^0-9a-f]*' AND NEW.evidence_json IS NOT NULL AND NEW.receipt_json IS NULL AND NEW.projection_json IS NULL AND NEW.claimed_at IS NOT NULL AND NEW.observed_at IS NOT NULL AND NEW.terminal_at IS NULL)
  OR (NEW.state = 'succeeded' AND (NEW.confirmation_json IS NULL OR (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('confirmed') ELSE 0 END)) AND NEW.claim_token IS NOT NULL AND length(NEW.claim_token) = 32 AND NEW.claim_token NOT GLOB '*[^0-9a-f]*' AND NEW.evidence_json IS NOT NULL AND NEW.receipt_json IS NOT NULL AND NEW.projection_json IS NOT NULL AND NEW.claimed_at IS NOT NULL AND NEW.observed_at IS NOT NULL AND NEW.terminal_at IS NOT NULL)
  OR (NEW.state IN ('failed', 'unknown') AND (NEW.confirmation_json IS NULL OR (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('confirmed') ELSE 0 END)) AND NEW.claim_token IS NOT NULL AND length(NEW.claim_token) = 32 AND NEW.claim_token NOT GLOB '*[^0-9a-f]*' AND ((NEW.evidence_json IS NOT NULL AND NEW.observed_at IS NOT NULL) OR (NEW.evidence_json IS NULL AND NEW.observed_at IS NULL)) AND NEW.receipt_json IS NOT NULL AND NEW.projection_json IS NULL AND NEW.claimed_at IS NOT NULL AND NEW.terminal_at IS NOT NULL)
  OR (NEW.state = 'failed' AND (NEW.confirmation_json IS NOT NULL AND CASE WHEN json_valid(NEW.confirmation_json) THEN json_type(NEW.confirmation_json) = 'object' AND coalesce(json_type(NEW.confirmation_json, '$.status'), '') = 'text' AND json_extract(NEW.confirmation_json, '$.status') IN ('cancelled', 'expired') ELSE 0 END) AND NEW.claim_token IS NULL AND NEW.evidence_json IS NULL AND NEW.claimed_at IS NULL AND NEW.observed_at IS NULL AND NEW.receipt_json IS NOT NULL AND NEW.projection_json IS NULL AND NEW.terminal_at IS NOT NULL)
  )
), 0)
BEGIN SELECT RAISE(ABORT, 'invalid operation journal shape'); END

-- trigger task_current_monotonic_update on task_current
CREATE TRIGGER task_current_monotonic_update BEFORE UPDATE ON task_current
WHEN NEW.task_id IS NOT OLD.task_id OR NEW.task_revision IS NOT OLD.task_revision + 1
BEGIN SELECT RAISE(ABORT, 'task current pointer must advance once'); END

-- trigger task_current_no_delete on task_current
CREATE TRIGGER task_current_no_delete BEFORE DELETE ON task_current
BEGIN SELECT RAISE(ABORT, 'task current pointer cannot be deleted'); END

-- trigger task_versions_immutable_delete on task_versions
CREATE TRIGGER task_versions_immutable_delete BEFORE DELETE ON task_versions
BEGIN SELECT RAISE(ABORT, 'task versions are immutable'); END

-- trigger task_versions_immutable_update on task_versions
CREATE TRIGGER task_versions_immutable_update BEFORE UPDATE ON task_versions
BEGIN SELECT RAISE(ABORT, 'task versions are immutable'); END

-- trigger work_index_coding_checkpoints_delete on coding_checkpoints
CREATE TRIGGER work_index_coding_checkpoints_delete AFTER DELETE ON coding_checkpoints FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'coding' AND identity = OLD.key);
  DELETE FROM work_material_keys WHERE kind = 'coding' AND identity = OLD.key;
  DELETE FROM work_latents;
END

-- trigger work_index_coding_checkpoints_insert on coding_checkpoints
CREATE TRIGGER work_index_coding_checkpoints_insert AFTER INSERT ON coding_checkpoints FOR EACH ROW BEGIN
  INSERT INTO work_materials (kind, identity, project, text) VALUES ('coding', NEW.key, NULL, NEW.body);
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'coding' AND identity = NEW.key;
  DELETE FROM work_latents;
END

-- trigger work_index_coding_checkpoints_update on coding_checkpoints
CREATE TRIGGER work_index_coding_checkpoints_update AFTER UPDATE ON coding_checkpoints FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'coding' AND identity = OLD.key);
  DELETE FROM work_material_keys WHERE kind = 'coding' AND identity = OLD.key;
  INSERT INTO work_materials (kind, identity, project, text) VALUES ('coding', NEW.key, NULL, NEW.body);
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'coding' AND identity = NEW.key;
  DELETE FROM work_latents;
END

-- trigger work_index_knowledge_notes_delete on knowledge_notes
CREATE TRIGGER work_index_knowledge_notes_delete AFTER DELETE ON knowledge_notes FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'note' AND identity = OLD.note_id);
  DELETE FROM work_material_keys WHERE kind = 'note' AND identity = OLD.note_id;
  DELETE FROM work_latents;
END

-- trigger work_index_knowledge_notes_insert on knowledge_notes
CREATE TRIGGER work_index_knowledge_notes_insert AFTER INSERT ON knowledge_notes FOR EACH ROW BEGIN
  INSERT INTO work_materials (kind, identity, project, text) VALUES ('note', NEW.note_id, NULL, NEW.projection_json);
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'note' AND identity = NEW.note_id;
  DELETE FROM work_latents;
END

-- trigger work_index_knowledge_notes_update on knowledge_notes
CREATE TRIGGER work_index_knowledge_notes_update AFTER UPDATE ON knowledge_notes FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'note' AND identity = OLD.note_id);
  DELETE FROM work_material_keys WHERE kind = 'note' AND identity = OLD.note_id;
  INSERT INTO work_materials (kind, identity, project, text) VALUES ('note', NEW.note_id, NULL, NEW.projection_json);
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'note' AND identity = NEW.note_id;
  DELETE FROM work_latents;
END

-- trigger work_index_memory_episodes_delete on memory_episodes
CREATE TRIGGER work_index_memory_episodes_delete AFTER DELETE ON memory_episodes FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'episode' AND identity = OLD.episode_id);
  DELETE FROM work_material_keys WHERE kind = 'episode' AND identity = OLD.episode_id;
  DELETE FROM work_latents;
END

-- trigger work_index_memory_episodes_insert on memory_episodes
CREATE TRIGGER work_index_memory_episodes_insert AFTER INSERT ON memory_episodes FOR EACH ROW BEGIN
  INSERT INTO work_materials (kind, identity, project, text) VALUES ('episode', NEW.episode_id, json_extract(NEW.projection_json, '$.projectId'), NEW.projection_json);
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'episode' AND identity = NEW.episode_id;
  DELETE FROM work_latents;
END

-- trigger work_index_memory_episodes_update on memory_episodes
CREATE TRIGGER work_index_memory_episodes_update AFTER UPDATE ON memory_episodes FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'episode' AND identity = OLD.episode_id);
  DELETE FROM work_material_keys WHERE kind = 'episode' AND identity = OLD.episode_id;
  INSERT INTO work_materials (kind, identity, project, text) VALUES ('episode', NEW.episode_id, json_extract(NEW.projection_json, '$.projectId'), NEW.projection_json);
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'episode' AND identity = NEW.episode_id;
  DELETE FROM work_latents;
END

-- trigger work_index_project_records_delete on project_records
CREATE TRIGGER work_index_project_records_delete AFTER DELETE ON project_records FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'record' AND identity = OLD.record_id);
  DELETE FROM work_material_keys WHERE kind = 'record' AND identity = OLD.record_id;
  DELETE FROM work_latents;
END

-- trigger work_index_project_records_insert on project_records
CREATE TRIGGER work_index_project_records_insert AFTER INSERT ON project_records FOR EACH ROW BEGIN
  INSERT INTO work_materials (kind, identity, project, text) VALUES ('record', NEW.record_id, NEW.project_id, NEW.projection_json);
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'record' AND identity = NEW.record_id;
  DELETE FROM work_latents;
END

-- trigger work_index_project_records_update on project_records
CREATE TRIGGER work_index_project_records_update AFTER UPDATE ON project_records FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'record' AND identity = OLD.record_id);
  DELETE FROM work_material_keys WHERE kind = 'record' AND identity = OLD.record_id;
  INSERT INTO work_materials (kind, identity, project, text) VALUES ('record', NEW.record_id, NEW.project_id, NEW.projection_json);
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'record' AND identity = NEW.record_id;
  DELETE FROM work_latents;
END

-- trigger work_index_projects_delete on projects
CREATE TRIGGER work_index_projects_delete AFTER DELETE ON projects FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'project' AND identity = OLD.project_id);
  DELETE FROM work_material_keys WHERE kind = 'project' AND identity = OLD.project_id;
  DELETE FROM work_latents;
END

-- trigger work_index_projects_insert on projects
CREATE TRIGGER work_index_projects_insert AFTER INSERT ON projects FOR EACH ROW BEGIN
  INSERT INTO work_materials (kind, identity, project, text) VALUES ('project', NEW.project_id, NEW.project_id, NEW.projection_json);
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'project' AND identity = NEW.project_id;
  DELETE FROM work_latents;
END

-- trigger work_index_projects_update on projects
CREATE TRIGGER work_index_projects_update AFTER UPDATE ON projects FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'project' AND identity = OLD.project_id);
  DELETE FROM work_material_keys WHERE kind = 'project' AND identity = OLD.project_id;
  INSERT INTO work_materials (kind, identity, project, text) VALUES ('project', NEW.project_id, NEW.project_id, NEW.projection_json);
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'project' AND identity = NEW.project_id;
  DELETE FROM work_latents;
END

-- trigger work_index_task_delete on task_current
CREATE TRIGGER work_index_task_delete AFTER DELETE ON task_current FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'task' AND identity = OLD.task_id);
  DELETE FROM work_material_keys WHERE kind = 'task' AND identity = OLD.task_id;
  DELETE FROM work_latents;
END

-- trigger work_index_task_insert on task_current
CREATE TRIGGER work_index_task_insert AFTER INSERT ON task_current FOR EACH ROW BEGIN
  INSERT INTO work_materials (kind, identity, project, text) SELECT 'task', v.task_id, json_extract(v.projection_json, '$.projectId'), v.projection_json FROM task_versions AS v WHERE v.task_id = NEW.task_id AND v.task_revision = NEW.task_revision;
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'task' AND identity = NEW.task_id;
  DELETE FROM work_latents;
END

-- trigger work_index_task_update on task_current
CREATE TRIGGER work_index_task_update AFTER UPDATE ON task_current FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'task' AND identity = OLD.task_id);
  DELETE FROM work_material_keys WHERE kind = 'task' AND identity = OLD.task_id;
  INSERT INTO work_materials (kind, identity, project, text) SELECT 'task', v.task_id, json_extract(v.projection_json, '$.projectId'), v.projection_json FROM task_versions AS v WHERE v.task_id = NEW.task_id AND v.task_revision = NEW.task_revision;
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'task' AND identity = NEW.task_id;
  DELETE FROM work_latents;
END

-- trigger work_index_workflow_runs_delete on workflow_runs
CREATE TRIGGER work_index_workflow_runs_delete AFTER DELETE ON workflow_runs FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'workflow' AND identity = OLD.run_id);
  DELETE FROM work_material_keys WHERE kind = 'workflow' AND identity = OLD.run_id;
  DELETE FROM work_latents;
END

-- trigger work_index_workflow_runs_insert on workflow_runs
CREATE TRIGGER work_index_workflow_runs_insert AFTER INSERT ON workflow_runs FOR EACH ROW BEGIN
  INSERT INTO work_materials (kind, identity, project, text) VALUES ('workflow', NEW.run_id, json_extract(NEW.definition_json, '$.projectId'), NEW.definition_json);
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'workflow' AND identity = NEW.run_id;
  DELETE FROM work_latents;
END

-- trigger work_index_workflow_runs_update on workflow_runs
CREATE TRIGGER work_index_workflow_runs_update AFTER UPDATE ON workflow_runs FOR EACH ROW BEGIN
  DELETE FROM work_materials WHERE rowid IN (SELECT material FROM work_material_keys WHERE kind = 'workflow' AND identity = OLD.run_id);
  DELETE FROM work_material_keys WHERE kind = 'workflow' AND identity = OLD.run_id;
  INSERT INTO work_materials (kind, identity, project, text) VALUES ('workflow', NEW.run_id, json_extract(NEW.definition_json, '$.projectId'), NEW.definition_json);
  INSERT INTO work_material_keys (kind, identity, material) SELECT kind, identity, rowid FROM work_materials WHERE rowid = last_insert_rowid() AND kind = 'workflow' AND identity = NEW.run_id;
  DELETE FROM work_latents;
END

