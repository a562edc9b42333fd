import type { TranslationOf } from '../../translate';
import type { agents as english } from '../en/agents';

export const agents = {
  list: '代理',
  isDefault: '默认',
  empty: '暂无代理。',
  noTools: '暂无工具。',
  noSkills: '暂无技能。',
  noFiles: '暂无文件。',
  panels: {
    overview: '概览',
    files: '文件',
    tools: '工具',
    skills: '技能',
    channels: '频道',
    cron: '定时任务',
  },
  saveSettings: '保存设置',
  overview: {
    name: '名称',
    id: 'ID',
    model: '模型',
    modelPlaceholder: '提供方/模型',
    workspace: '工作区',
  },
  allow: '允许 {name}',
  files: {
    edit: '编辑',
    preview: '预览',
    missing: '缺失',
    size: '{size} 字节',
  },
  tools: {
    tool: '工具',
    source: '来源',
    effective: '生效',
    allowed: '允许',
    builtIn: '内置',
  },
} satisfies TranslationOf<typeof english>;
