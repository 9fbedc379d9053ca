<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>hvi::AlarmTray</name>
    <message>
        <source>HVI Lab Monitor</source>
        <translation>HVI实验室监测</translation>
    </message>
    <message>
        <source>%1 pool: current processes %2 ≥ process alarm limit %3</source>
        <translation>%1 连结池：当前进程数 %2 ≥ 进程报警数 %3</translation>
    </message>
    <message>
        <source>%1 sampling: pending checks %2 ≥ pending alarm limit %3</source>
        <translation>%1 抽检：当前抽检个数 %2 ≥ 抽检报警数 %3</translation>
    </message>
    <message>
        <source>%1 sensors: a watched sensor has no temperature or humidity in tolerance among its latest %2 readings</source>
        <translation>%1 温湿度：受监测探头最近 %2 个读数中没有合格的温度或湿度</translation>
    </message>
    <message>
        <source>Show the main window</source>
        <translation>显示主窗口</translation>
    </message>
    <message>
        <source>Alarm history</source>
        <translation>报警历史</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>%1: no alarm since you last looked</source>
        <translation>%1：上次查看后没有报警</translation>
    </message>
    <message>
        <source>%1: alarms since you last looked: %2
latest: %3</source>
        <translation>%1：上次查看后报警 %2 次
最近：%3</translation>
    </message>
    <message>
        <source>The alarm history cannot be written; events go to the system log only</source>
        <translation>报警历史无法写入，事件只记在系统日志中</translation>
    </message>
    <message>
        <source>%1: alarm</source>
        <translation>%1报警</translation>
    </message>
    <message>
        <source>%1 %2: the alarm is over after %3 (%4)</source>
        <translation>%1 %2：报警已结束，持续 %3（%4）</translation>
    </message>
    <message>
        <source>%1: alarm over</source>
        <translation>%1报警结束</translation>
    </message>
    <message>
        <source>%1: a monitor cannot see</source>
        <translation>%1：监测无法进行</translation>
    </message>
    <message>
        <source>%1 %2: cannot see since %3: %4</source>
        <translation>%1 %2：自 %3 起无法监测：%4</translation>
    </message>
    <message>
        <source>%1: the monitor sees again</source>
        <translation>%1：监测已恢复</translation>
    </message>
    <message>
        <source>%1 %2: sees again after %3</source>
        <translation>%1 %2：无法监测 %3 后已恢复</translation>
    </message>
    <message>
        <source>Acknowledge the alarm</source>
        <translation>确认报警</translation>
    </message>
    <message>
        <source>Stops telling the group chat about the alarms under way; the alarm still sounds</source>
        <translation>不再向群聊重复发送当前的报警；报警声照常</translation>
    </message>
    <message>
        <source>Trends</source>
        <translation>趋势图</translation>
    </message>
    <message>
        <source>The alarm cannot raise the loudspeakers to full volume: %1</source>
        <translation>报警无法把扬声器音量调到最大：%1</translation>
    </message>
</context>
<context>
    <name>hvi::Check</name>
    <message>
        <source>failed without a message</source>
        <translation>失败，未给出原因</translation>
    </message>
    <message>
        <source>cannot log on: %1</source>
        <translation>无法登录：%1</translation>
    </message>
    <message>
        <source>logon</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>the monitor would show -2: %1</source>
        <translation>监测将显示 -2：%1</translation>
    </message>
    <message>
        <source>value %1</source>
        <translation>值 %1</translation>
    </message>
    <message>
        <source>settings file</source>
        <translation>设置文件</translation>
    </message>
    <message>
        <source>no file at %1, so the built-in defaults (driver %2, database %3, no password) are used; %4</source>
        <translation>%1 处没有文件，因此使用内置默认值（驱动 %2，数据库 %3，无密码）；%4</translation>
    </message>
    <message>
        <source>no password given</source>
        <translation>未设置密码</translation>
    </message>
    <message>
        <source>driver %1</source>
        <translation>驱动 %1</translation>
    </message>
    <message>
        <source>Qt has no SQL driver %1 on this machine (it is built against Oracle&apos;s Instant Client; see the README)</source>
        <translation>本机的 Qt 没有 SQL 驱动 %1（它需用 Oracle 的 Instant Client 编译，见 README）</translation>
    </message>
    <message>
        <source>Qt has no SQL driver %1 on this machine</source>
        <translation>本机的 Qt 没有 SQL 驱动 %1</translation>
    </message>
    <message>
        <source>loads</source>
        <translation>可以加载</translation>
    </message>
    <message>
        <source>the %1 plugin is present but does not load (is the client library it needs installed?)</source>
        <translation>%1 插件存在但无法加载（是否已安装它所需的客户端库？）</translation>
    </message>
    <message>
        <source>max processes</source>
        <translation>最大进程数</translation>
    </message>
    <message>
        <source>max sessions</source>
        <translation>最大会话数</translation>
    </message>
    <message>
        <source>current processes</source>
        <translation>当前进程数</translation>
    </message>
    <message>
        <source>current sessions</source>
        <translation>当前会话数</translation>
    </message>
    <message>
        <source>pending checks</source>
        <translation>当前抽检个数</translation>
    </message>
    <message>
        <source>readings N=%1</source>
        <translation>读数 N=%1</translation>
    </message>
    <message>
        <source>aggregation N=%1</source>
        <translation>汇总 N=%1</translation>
    </message>
    <message>
        <source>not run: %1</source>
        <translation>未运行：%1</translation>
    </message>
    <message>
        <source>sound %1</source>
        <translation>声音 %1</translation>
    </message>
    <message>
        <source>missing: %1 (the alarm would play the desktop&apos;s warning sound instead)</source>
        <translation>缺失：%1（报警时将改为播放桌面的警告声音）</translation>
    </message>
    <message>
        <source>cannot be read: %1 (%2)</source>
        <translation>无法读取：%1（%2）</translation>
    </message>
    <message>
        <source>not a WAV file: %1</source>
        <translation>不是 WAV 文件：%1</translation>
    </message>
    <message>
        <source>mixer loudspeakers</source>
        <translation>混音器扬声器</translation>
    </message>
    <message>
        <source>no mixer device: no sound server or sound card answers, so the alarm cannot raise the volume</source>
        <translation>没有混音器设备：声音服务器和声卡均无应答，报警时无法调高音量</translation>
    </message>
    <message>
        <source>the mixer device cannot be opened</source>
        <translation>无法打开混音器设备</translation>
    </message>
    <message>
        <source>the mixer has no loudspeaker line</source>
        <translation>混音器没有扬声器线路</translation>
    </message>
    <message>
        <source>the loudspeaker line has no volume control</source>
        <translation>扬声器线路没有音量控制</translation>
    </message>
    <message>
        <source>the loudspeaker level cannot be read</source>
        <translation>无法读取扬声器音量</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot;, user %3</source>
        <translation>%1 &quot;%2&quot;，用户 %3</translation>
    </message>
    <message>
        <source>host %1</source>
        <translation>主机 %1</translation>
    </message>
    <message>
        <source>port %1</source>
        <translation>端口 %1</translation>
    </message>
    <message>
        <source>no password</source>
        <translation>无密码</translation>
    </message>
    <message>
        <source>password given</source>
        <translation>已设置密码</translation>
    </message>
    <message>
        <source>, </source>
        <translation>，</translation>
    </message>
    <message>
        <source>driver</source>
        <translation>驱动</translation>
    </message>
    <message>
        <source>not checked: the settings file was refused</source>
        <translation>未检查：设置文件被拒绝</translation>
    </message>
    <message>
        <source>the settings file was refused</source>
        <translation>设置文件被拒绝</translation>
    </message>
    <message>
        <source>settings file:</source>
        <translation>设置文件：</translation>
    </message>
    <message>
        <source>%1 (from %2)</source>
        <translation>%1（来自 %2）</translation>
    </message>
    <message>
        <source>database:</source>
        <translation>数据库：</translation>
    </message>
    <message>
        <source>Qt SQL drivers:</source>
        <translation>Qt SQL 驱动：</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <source>check</source>
        <translation>检查</translation>
    </message>
    <message>
        <source>rows</source>
        <translation>行数</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>毫秒</translation>
    </message>
    <message>
        <source>result</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>正常</translation>
    </message>
    <message>
        <source>FAILED</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>Check passed: all %1 checks ok.</source>
        <translation>检查通过：全部 %1 项正常。</translation>
    </message>
    <message>
        <source>Check FAILED: %1 of %2 checks failed.</source>
        <translation>检查失败：%2 项中有 %1 项失败。</translation>
    </message>
    <message>
        <source>sleep:</source>
        <translation>睡眠：</translation>
    </message>
    <message>
        <source>kept from idle sleep while a switch is on (%1)</source>
        <translation>监测开关打开时电脑不会空闲睡眠（%1）</translation>
    </message>
    <message>
        <source>NOT kept from idle sleep while the monitors watch: %1</source>
        <translation>监测期间无法阻止电脑空闲睡眠：%1</translation>
    </message>
    <message>
        <source>level %1</source>
        <translation>音量 %1</translation>
    </message>
    <message>
        <source>, muted</source>
        <translation>，静音</translation>
    </message>
    <message>
        <source>%1 refused</source>
        <translation>%1 被拒绝</translation>
    </message>
    <message>
        <source>[Alarm] Device=%1 matches no output device; the alarm would play on the default output, %2</source>
        <translation>[Alarm] Device=%1 与任何输出设备都不匹配；报警将在默认输出设备 %2 上播放</translation>
    </message>
    <message>
        <source>; raised to 100 % and put back</source>
        <translation>；已调到 100 % 并恢复</translation>
    </message>
    <message>
        <source>; raising it was refused: %1</source>
        <translation>；调高音量被拒绝：%1</translation>
    </message>
    <message>
        <source>; raised to full it reads back %1: the level cannot be raised</source>
        <translation>；调到最大后读回 %1：音量无法调高</translation>
    </message>
    <message>
        <source>nothing</source>
        <translation>无</translation>
    </message>
    <message>
        <source>; switched on it still reads muted: the line cannot be unmuted</source>
        <translation>；打开后仍读为静音：无法取消静音</translation>
    </message>
    <message>
        <source>; NOT put back: it reads %1 now</source>
        <translation>；未能恢复：现在读为 %1</translation>
    </message>
    <message>
        <source>  [default]</source>
        <translation>  [默认]</translation>
    </message>
    <message>
        <source>  [Device=%1]</source>
        <translation>  [Device=%1]</translation>
    </message>
    <message>
        <source>%1 (Device=%2 matches nothing)</source>
        <translation>%1（Device=%2 没有匹配的设备）</translation>
    </message>
    <message>
        <source>output devices:</source>
        <translation>输出设备：</translation>
    </message>
    <message>
        <source>alarm plays on:</source>
        <translation>报警播放设备：</translation>
    </message>
    <message>
        <source>the system&apos;s default output</source>
        <translation>系统默认输出设备</translation>
    </message>
    <message>
        <source>the device [Alarm] Device=%1 names</source>
        <translation>[Alarm] Device=%1 指定的设备</translation>
    </message>
</context>
<context>
    <name>hvi::CommandLine</name>
    <message>
        <source>Show these options.</source>
        <translation>显示这些选项。</translation>
    </message>
    <message>
        <source>Show the program&apos;s version.</source>
        <translation>显示程序的版本。</translation>
    </message>
    <message>
        <source>Use the connection settings in FILE (ahead of HVI_MONITOR_CONFIG).</source>
        <translation>使用 FILE 中的连接设置（优先于 HVI_MONITOR_CONFIG）。</translation>
    </message>
    <message>
        <source>Check the settings file, the database driver, every statement of the monitor, the alarm sounds and the mixer, print a table, and exit: 0 when everything passed, 1 otherwise. Needs no display.</source>
        <translation>检查设置文件、数据库驱动、监测的每条语句、
报警声音和混音器，打印一张表格后退出：
全部通过时退出码为 0，否则为 1。不需要显示器。</translation>
    </message>
    <message>
        <source>With --history: only the events of MONITOR: pool, sampling or sensors.</source>
        <translation>与 --history 一起使用：只列出 MONITOR 的事件：
pool（连结池）、sampling（抽检）或 sensors（温湿度）。</translation>
    </message>
    <message>
        <source>Watches the HVI laboratory&apos;s database and sounds an alarm when a limit is crossed.</source>
        <translation>监测 HVI 实验室的数据库，超过报警值时发出报警声。</translation>
    </message>
    <message>
        <source>Try &apos;%1 --help&apos;.</source>
        <translation>请运行 &apos;%1 --help&apos; 查看用法。</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>多余的参数 &apos;%1&apos;。</translation>
    </message>
    <message>
        <source>--config wants a file name.</source>
        <translation>--config 需要一个文件名。</translation>
    </message>
    <message>
        <source>Usage: %1 [options]</source>
        <translation>用法：%1 [选项]</translation>
    </message>
    <message>
        <source>The connection settings file is FILE of --config, else $HVI_MONITOR_CONFIG, else
~/.config/hvi-lab-monitor/connection.ini. Without options the monitor&apos;s window opens.</source>
        <translation>连接设置文件为 --config 的 FILE，否则为 $HVI_MONITOR_CONFIG，再否则为
~/.config/hvi-lab-monitor/connection.ini。不带选项时打开监测窗口。</translation>
    </message>
    <message>
        <source>the default place</source>
        <translation>默认位置</translation>
    </message>
    <message>
        <source>Qt&apos;s options for the window (-platform NAME, -style NAME, -plugin NAME, -qwindowgeometry WxH+X+Y,
-reverse and the others of every Qt program) are passed on to it.</source>
        <translation>窗口的 Qt 选项（-platform 名称、-style 名称、-plugin 名称、-qwindowgeometry 尺寸和位置、
-reverse 以及所有 Qt 程序都有的其他选项）会传给窗口。</translation>
    </message>
    <message>
        <source>Print the alarm episodes (each breach and each time a monitor could not see, from start to end) as a table, oldest first, and exit. Needs no display.</source>
        <translation>以表格列出报警段（每次越限，以及每次监测无法进行，从开始到结束），最早的在前，然后退出。无需显示器。</translation>
    </message>
    <message>
        <source>With --history: only the last PERIOD, such as 30m, 24h or 7d. With --report: the PERIOD it covers (7d when absent). More than ten years means all there is, from ten years back at most.</source>
        <translation>与 --history 一起使用：只列出最近的 PERIOD，例如 30m、24h 或 7d。
与 --report 一起使用：报告涵盖的 PERIOD（不给出时为 7d）。超过十年表示全部，最多追溯十年。</translation>
    </message>
    <message>
        <source>Write the conditioning record of the watched sensors: per day their lowest, highest and mean temperature and humidity, the share of readings in tolerance and every stretch out of tolerance, and exit. CSV needs no display.</source>
        <translation>写出受监测探头的温湿度记录：每天温度和湿度的最低、最高和平均值，
合格读数的比例以及每段不合格的时间，然后退出。--format=csv 不需要显示器。</translation>
    </message>
    <message>
        <source>With --report: only the sensor ID.</source>
        <translation>与 --report 一起使用：只报告该探头编号的探头。</translation>
    </message>
    <message>
        <source>With --report: csv (the default) or pdf, with the plots.</source>
        <translation>与 --report 一起使用：--format=csv（默认），或 --format=pdf（带曲线图）。</translation>
    </message>
    <message>
        <source>With --report: write to FILE (a PDF needs one; CSV goes to the standard output without). A file is replaced whole; a FIFO or a device is written into.</source>
        <translation>与 --report 一起使用：写入 FILE（--format=pdf 必须给出；--format=csv 不给出时写到标准输出）。文件整个替换；命名管道或设备则直接写入。</translation>
    </message>
    <message>
        <source>--since and --monitor go with --history (--since also with --report).</source>
        <translation>--since 和 --monitor 须与 --history 一起使用（--since 也可与 --report 一起使用）。</translation>
    </message>
    <message>
        <source>--sensor, --format and --output go with --report.</source>
        <translation>--sensor、--format 和 --output 须与 --report 一起使用。</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>探头编号</translation>
    </message>
    <message>
        <source>FORMAT</source>
        <translation>格式</translation>
    </message>
    <message>
        <source>With --history: every event (each alarm, failure, recovery and switch), not only the alarm episodes.</source>
        <translation>与 --history 同用：列出全部事件（每次报警、失败、恢复和开关），而不只是报警段。</translation>
    </message>
</context>
<context>
    <name>hvi::ConditioningPdf</name>
    <message>
        <source>Conditioning record — sensor %1</source>
        <translation>温湿度记录 — 探头 %1</translation>
    </message>
    <message>
        <source>%1 to %2 (%3), readings: %4</source>
        <translation>%1 至 %2（%3），读数：%4</translation>
    </message>
    <message>
        <source>Temperature</source>
        <translation>温度</translation>
    </message>
    <message>
        <source>Humidity</source>
        <translation>湿度</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>T min</source>
        <translation>温度最低</translation>
    </message>
    <message>
        <source>T max</source>
        <translation>温度最高</translation>
    </message>
    <message>
        <source>T mean</source>
        <translation>温度平均</translation>
    </message>
    <message>
        <source>T in tol.</source>
        <translation>温度合格</translation>
    </message>
    <message>
        <source>RH min</source>
        <translation>湿度最低</translation>
    </message>
    <message>
        <source>RH max</source>
        <translation>湿度最高</translation>
    </message>
    <message>
        <source>RH mean</source>
        <translation>湿度平均</translation>
    </message>
    <message>
        <source>RH in tol.</source>
        <translation>湿度合格</translation>
    </message>
    <message>
        <source>Readings</source>
        <translation>读数</translation>
    </message>
    <message>
        <source>Out of tolerance</source>
        <translation>不合格</translation>
    </message>
    <message>
        <source>Quantity</source>
        <translation>量</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>End</source>
        <translation>结束</translation>
    </message>
    <message>
        <source>Extreme</source>
        <translation>极值</translation>
    </message>
    <message>
        <source>None: every reading judged was within tolerance.</source>
        <translation>无：判定的读数全部合格。</translation>
    </message>
    <message>
        <source>Conditioning record</source>
        <translation>温湿度记录</translation>
    </message>
    <message>
        <source>The PDF cannot be started.</source>
        <translation>无法开始写 PDF。</translation>
    </message>
    <message>
        <source>No sensor to report.</source>
        <translation>没有要报告的探头。</translation>
    </message>
    <message>
        <source>The PDF cannot be finished.</source>
        <translation>无法写完 PDF。</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>Rows whose time cannot be read (in no day): %1</source>
        <translation>时间无法读取的行（不计入任何一天）：%1</translation>
    </message>
</context>
<context>
    <name>hvi::ConnectionSettings</name>
    <message>
        <source>The connection settings file &apos;%1&apos; holds a password and other users can read it; the database connection is not used. Make the file readable by its owner only (%2)</source>
        <translation>连接设置文件 &apos;%1&apos; 含有密码，且其他用户可以读取它；不使用数据库连接。请把该文件设为只有所有者可读（%2）</translation>
    </message>
    <message>
        <source>The connection settings file &apos;%1&apos; %2</source>
        <translation>连接设置文件 &apos;%1&apos; %2</translation>
    </message>
    <message>
        <source>[Database] Driver is empty; %1 is used</source>
        <translation>[Database] Driver 为空；使用 %1</translation>
    </message>
    <message>
        <source>gives an empty Database (the connect identifier, the ODBC connection string or the SQLite file); the database connection is not used</source>
        <translation>的 Database 为空（连接标识符、ODBC 连接字符串或 SQLite 文件）；不使用数据库连接</translation>
    </message>
    <message>
        <source>; %1 is used</source>
        <translation>；使用 %1</translation>
    </message>
    <message>
        <source>[Database] QueryTimeout is empty</source>
        <translation>[Database] QueryTimeout 为空</translation>
    </message>
    <message>
        <source>[Database] QueryTimeout=%1 is more than the largest time-out, %2 s; %2 is used</source>
        <translation>[Database] QueryTimeout=%1 超过最大超时 %2 秒；使用 %2</translation>
    </message>
    <message>
        <source>[Database] QueryTimeout=%1 is not a whole number of seconds</source>
        <translation>[Database] QueryTimeout=%1 不是整数秒</translation>
    </message>
    <message>
        <source>[Database] QueryTimeout=%1 is negative (0 means no limit)</source>
        <translation>[Database] QueryTimeout=%1 为负数（0 表示不限时）</translation>
    </message>
    <message>
        <source>%1 is not a setting of the monitor; it is ignored</source>
        <translation>%1 不是监测程序的设置；已忽略</translation>
    </message>
    <message>
        <source>is refused: %1; the database connection is not used</source>
        <translation>被拒绝：%1；不使用数据库连接</translation>
    </message>
    <message>
        <source>%1 is used</source>
        <translation>使用 %1</translation>
    </message>
    <message>
        <source>no host is given to the driver</source>
        <translation>不向驱动提供主机</translation>
    </message>
    <message>
        <source>no options are given to the driver</source>
        <translation>不向驱动程序传递任何选项</translation>
    </message>
    <message>
        <source>a port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>no port is given to the driver</source>
        <translation>不向驱动提供端口</translation>
    </message>
</context>
<context>
    <name>hvi::Database</name>
    <message>
        <source>The database has not answered %1 earlier calls; not trying again until one of them returns</source>
        <translation>数据库有 %1 次之前的调用没有应答；在其中之一返回之前不再尝试</translation>
    </message>
    <message>
        <source>The database did not answer within %1 s</source>
        <translation>数据库在 %1 秒内没有应答</translation>
    </message>
    <message>
        <source>The database driver %1 is not available</source>
        <translation>数据库驱动 %1 不可用</translation>
    </message>
    <message>
        <source>Cannot connect to the database</source>
        <translation>无法连接数据库</translation>
    </message>
    <message>
        <source>Fetching a row failed</source>
        <translation>读取行失败</translation>
    </message>
    <message>
        <source>The statement failed</source>
        <translation>语句执行失败</translation>
    </message>
    <message>
        <source>%1: the statement returns no result</source>
        <translation>%1：语句没有返回结果</translation>
    </message>
    <message>
        <source>A database call was made while another one waits</source>
        <translation>另一个数据库调用正在等待时又发起了数据库调用</translation>
    </message>
    <message>
        <source>The read was given up on</source>
        <translation>读取已被放弃</translation>
    </message>
    <message>
        <source>The statement was cancelled</source>
        <translation>语句已被取消</translation>
    </message>
</context>
<context>
    <name>hvi::Desk</name>
    <message>
        <source>A desk that ended during an alarm (%1, at %2) left the loudspeakers at full volume; their level, %3%4, was put back</source>
        <translation>一个在报警（%1，%2）中途结束的监测程序把扬声器留在了最大音量；其原音量 %3%4 已恢复</translation>
    </message>
    <message>
        <source>, muted</source>
        <translation>，静音</translation>
    </message>
    <message>
        <source>The monitor already runs in this session (process %1); its window was brought to the front.</source>
        <translation>监测程序已在本会话中运行（进程 %1）；已将其窗口置于最前。</translation>
    </message>
    <message>
        <source>The monitor already runs in this session (process %1); it did not answer, so its window could not be brought to the front.</source>
        <translation>监测程序已在本会话中运行（进程 %1）；它没有响应，无法将其窗口置于最前。</translation>
    </message>
</context>
<context>
    <name>hvi::EpisodeModel</name>
    <message>
        <source>(not ended)</source>
        <translation>（未结束）</translation>
    </message>
</context>
<context>
    <name>hvi::Episodes</name>
    <message>
        <source>breach</source>
        <translation>越限</translation>
    </message>
    <message>
        <source>blind</source>
        <translation>无法监测</translation>
    </message>
    <message>
        <source>sensors %1 out of tolerance</source>
        <translation>探头 %1 超差</translation>
    </message>
    <message>
        <source>peak %1</source>
        <translation>峰值 %1</translation>
    </message>
    <message>
        <source>%1 alarms</source>
        <translation>报警 %1 次</translation>
    </message>
    <message>
        <source>ended by its switch</source>
        <translation>因关闭开关而结束</translation>
    </message>
    <message>
        <source>the monitor closed while it lasted</source>
        <translation>监测程序在此期间关闭</translation>
    </message>
    <message>
        <source>the monitor stopped unexpectedly while it lasted; ended at its last sign of life</source>
        <translation>监测程序在此期间意外停止；以其最后的记录时刻为结束</translation>
    </message>
    <message>
        <source>, </source>
        <translation>，</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>End</source>
        <translation>结束</translation>
    </message>
    <message>
        <source>Lasted</source>
        <translation>持续</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>监测</translation>
    </message>
    <message>
        <source>Episode</source>
        <translation>类别</translation>
    </message>
    <message>
        <source>Last value</source>
        <translation>最后值</translation>
    </message>
    <message>
        <source>Limit</source>
        <translation>报警值</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>摘要</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 分 %2 秒</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 小时 %2 分</translation>
    </message>
    <message>
        <source>acknowledged by %1 at %2</source>
        <translation>已由 %1 于 %2 确认</translation>
    </message>
</context>
<context>
    <name>hvi::EventHistory</name>
    <message>
        <source>The event history &apos;%1&apos; keeps %2 messages for the group chat until the next start</source>
        <translation>事件历史“%1”保存了 %2 条群消息，下次启动时发送</translation>
    </message>
    <message>
        <source>&apos;%1&apos; cannot be renamed to &apos;%2&apos;</source>
        <translation>无法将 &apos;%1&apos; 重命名为 &apos;%2&apos;</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; cannot be opened: %2</source>
        <translation>无法打开报警历史 &apos;%1&apos;：%2</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; cannot be read: %2</source>
        <translation>无法读取报警历史 &apos;%1&apos;：%2</translation>
    </message>
    <message>
        <source>its folder &apos;%1&apos; cannot be created</source>
        <translation>无法创建其文件夹 &apos;%1&apos;</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; cannot be written (%2); the monitors go on, and events are only logged</source>
        <translation>无法写入报警历史 &apos;%1&apos;（%2）；监测继续运行，事件只记在日志中</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; is not a database (it is damaged, or another file took its place); the monitor sets it aside and starts a new one when it next starts</source>
        <translation>报警历史 &apos;%1&apos; 不是数据库（已损坏，或被另一个文件占用了位置）；监测程序下次启动时会把它放到一边并新建一个</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; is a database, but it holds no event history</source>
        <translation>报警历史 &apos;%1&apos; 是数据库，但其中没有报警历史</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; is a folder, not a history file</source>
        <translation>报警历史 &apos;%1&apos; 是文件夹，不是历史文件</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; cannot be read: permission denied</source>
        <translation>无法读取报警历史 &apos;%1&apos;：没有权限</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; was not a history (%2); it was set aside as &apos;%3&apos; and a new one was started</source>
        <translation>报警历史 &apos;%1&apos; 不是历史文件（%2）；已改名为 &apos;%3&apos; 放到一边，并新建了一个</translation>
    </message>
    <message>
        <source>a folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; is not being written (its writer is stuck); further events are only logged</source>
        <translation>报警历史 &apos;%1&apos; 没有在写入（写入线程停滞）；之后的事件只记在日志中</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; was deleted, moved or replaced while the monitor ran; a new one is started</source>
        <translation>报警历史 &apos;%1&apos; 在监测运行时被删除、移走或替换；已新建一个</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; still cannot be written, and %2 events wait for it; the oldest of them are dropped (they were logged)</source>
        <translation>报警历史 &apos;%1&apos; 仍无法写入，已有 %2 个事件在等待；其中最早的被丢弃（它们已记在日志中）</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; is written again; %2 events that waited for it were written</source>
        <translation>报警历史 &apos;%1&apos; 已恢复写入；等待中的 %2 个事件已写入</translation>
    </message>
    <message>
        <source>, %1 were dropped</source>
        <translation>，%1 个已丢弃</translation>
    </message>
    <message>
        <source>the clock (%1) is more than a day earlier than the newest event (%2)</source>
        <translation>时钟（%1）比最新的事件（%2）早一天以上</translation>
    </message>
    <message>
        <source>the clock (%1) is later than the newest event (%2) by more than the %3 days kept</source>
        <translation>时钟（%1）比最新的事件（%2）晚了超过保留的 %3 天</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; keeps its old events for now: %2; the clock may have been set wrong</source>
        <translation>报警历史 &apos;%1&apos; 暂时保留其旧事件：%2；时钟可能被设错了</translation>
    </message>
    <message>
        <source>The event history &apos;%1&apos; removed %2 events older than %3 days</source>
        <translation>报警历史 &apos;%1&apos; 删除了 %2 个早于 %3 天的事件</translation>
    </message>
</context>
<context>
    <name>hvi::Events</name>
    <message>
        <source>current processes</source>
        <translation>当前进程数</translation>
    </message>
    <message>
        <source>-2 in %1</source>
        <translation>%1显示 -2</translation>
    </message>
    <message>
        <source>pending checks</source>
        <translation>当前抽检个数</translation>
    </message>
    <message>
        <source>the pending count could not be read, or the limit is not a number</source>
        <translation>无法读取抽检个数，或抽检报警数不是数字</translation>
    </message>
    <message>
        <source>rows in the list</source>
        <translation>列表行数</translation>
    </message>
    <message>
        <source>the readings list could not be read</source>
        <translation>无法读取温湿度列表</translation>
    </message>
    <message>
        <source>current processes &gt;= limit</source>
        <translation>当前进程数 ≥ 进程报警数</translation>
    </message>
    <message>
        <source>pending checks &gt;= limit</source>
        <translation>当前抽检个数 ≥ 抽检报警数</translation>
    </message>
    <message>
        <source>a watched sensor has no reading in tolerance among its latest %1; value: rows in red</source>
        <translation>受监测探头最近 %1 个读数中没有合格的温度或湿度（值为红色行数）</translation>
    </message>
    <message>
        <source>pool</source>
        <translation>连结池</translation>
    </message>
    <message>
        <source>sampling</source>
        <translation>抽检</translation>
    </message>
    <message>
        <source>sensors</source>
        <translation>温湿度</translation>
    </message>
    <message>
        <source>alarm</source>
        <translation>报警</translation>
    </message>
    <message>
        <source>failure</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>recovery</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>switch-on</source>
        <translation>开启</translation>
    </message>
    <message>
        <source>switch-off</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>监测</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>事件</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>Limit</source>
        <translation>报警值</translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>声音</translation>
    </message>
    <message>
        <source>Detail</source>
        <translation>说明</translation>
    </message>
    <message>
        <source>a desk that ended during this alarm left the loudspeakers at full volume; their level was put back</source>
        <translation>一个在此报警中途结束的监测程序把扬声器留在了最大音量；其原音量已恢复</translation>
    </message>
    <message>
        <source>a desk that ended during this alarm left the loudspeakers at full volume; their level was put back and they were muted again</source>
        <translation>一个在此报警中途结束的监测程序把扬声器留在了最大音量；其原音量已恢复并重新静音</translation>
    </message>
    <message>
        <source>level restored</source>
        <translation>音量恢复</translation>
    </message>
    <message>
        <source>the alarm limit is not a number</source>
        <translation>报警值不是数字</translation>
    </message>
    <message>
        <source>the number of readings per sensor is not a number</source>
        <translation>温湿度报警点数不是数字</translation>
    </message>
    <message>
        <source>episode start</source>
        <translation>报警段开始</translation>
    </message>
    <message>
        <source>episode end</source>
        <translation>报警段结束</translation>
    </message>
    <message>
        <source>no reading newer than [Desk] StaleAfter from watched sensors %1</source>
        <translation>受监测探头 %1 在 [Desk] StaleAfter 时间内没有新读数</translation>
    </message>
    <message>
        <source>the desk was asleep</source>
        <translation>监测电脑处于睡眠状态</translation>
    </message>
</context>
<context>
    <name>hvi::FirstStart</name>
    <message>
        <source>create it with scripts/setup-config.sh %1 in the source tree (or copy its config/connection.ini there, mode 600)</source>
        <translation>请在源代码目录中用 scripts/setup-config.sh %1 创建它（或把其中的 config/connection.ini 复制到那里，权限 600）</translation>
    </message>
    <message>
        <source>create it with %1/setup-config.sh %2 (or copy %1/connection.ini there, mode 600)</source>
        <translation>请用 %1/setup-config.sh %2 创建它（或把 %1/connection.ini 复制到那里，权限 600）</translation>
    </message>
    <message>
        <source>hvi-lab-monitor: no connection settings file at %1; %2, then test it with: hvi-lab-monitor --check</source>
        <translation>hvi-lab-monitor：%1 处没有连接设置文件；%2，然后用 hvi-lab-monitor --check 检查它</translation>
    </message>
    <message>
        <source>create it by copying config\connection.ini of the source tree to %1</source>
        <translation>请把源代码目录中的 config\connection.ini 复制到 %1 来创建它</translation>
    </message>
    <message>
        <source>create it by copying %1 to %2</source>
        <translation>请把 %1 复制到 %2 来创建它</translation>
    </message>
    <message>
        <source>There is no connection settings file at %1, so the monitor cannot reach the laboratory&apos;s database: its fields show -2 and &quot;失败&quot;.

To make it, %2. Then test it with: hvi-lab-monitor --check</source>
        <translation>%1 处没有连接设置文件，监测程序无法连接实验室的数据库：各字段显示 -2 和 &quot;失败&quot;。

要建立该文件，%2。然后用以下命令检查：hvi-lab-monitor --check</translation>
    </message>
</context>
<context>
    <name>hvi::HistoryCli</name>
    <message>
        <source>--since &apos;%1&apos;: give a period such as 30m, 24h or 7d</source>
        <translation>--since &apos;%1&apos;：请给出时间段，例如 30m、24h 或 7d</translation>
    </message>
    <message>
        <source>--monitor &apos;%1&apos;: give pool, sampling or sensors</source>
        <translation>--monitor &apos;%1&apos;：请给出 pool、sampling 或 sensors</translation>
    </message>
    <message>
        <source>No events of %1 since %2 in %3</source>
        <translation>自 %2 以来，%3 中没有%1事件</translation>
    </message>
    <message>
        <source>No events of %1 in %2</source>
        <translation>%2 中没有%1事件</translation>
    </message>
    <message>
        <source>No events since %1 in %2</source>
        <translation>自 %1 以来，%2 中没有事件</translation>
    </message>
    <message>
        <source>No events in %1</source>
        <translation>%1 中没有事件</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 小时 %2 分</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 分 %2 秒</translation>
    </message>
    <message>
        <source>Times went backwards by %1: an event stored after one of %2 bears %3 (the desk&apos;s clock was set back); events are listed by the times stored, so a period may leave out some that came later</source>
        <translation>时间倒退了 %1：在 %2 的事件之后存入的事件记为 %3（本机时钟被调回）；事件按存入的时间列出，因此某一时段可能漏掉一些较晚发生的事件</translation>
    </message>
    <message>
        <source>No alarm episodes of %1 since %2 in %3</source>
        <translation>自 %2 以来，%3 中没有%1报警段</translation>
    </message>
    <message>
        <source>No alarm episodes of %1 in %2</source>
        <translation>%2 中没有%1报警段</translation>
    </message>
    <message>
        <source>No alarm episodes since %1 in %2</source>
        <translation>自 %1 以来，%2 中没有报警段</translation>
    </message>
    <message>
        <source>No alarm episodes in %1</source>
        <translation>%1 中没有报警段</translation>
    </message>
    <message>
        <source>Every event: --history --detail</source>
        <translation>全部事件：--history --detail</translation>
    </message>
    <message>
        <source>(not ended)</source>
        <translation>（未结束）</translation>
    </message>
    <message>
        <source>--since %1 reaches back more than ten years: events since %2.</source>
        <translation>--since %1 超过十年：列出 %2 以来的事件。</translation>
    </message>
</context>
<context>
    <name>hvi::HistoryWindow</name>
    <message>
        <source>Alarm history</source>
        <translation>报警历史</translation>
    </message>
    <message>
        <source>All monitors</source>
        <translation>全部监测</translation>
    </message>
    <message>
        <source>Last hour</source>
        <translation>最近1小时</translation>
    </message>
    <message>
        <source>Last 24 hours</source>
        <translation>最近24小时</translation>
    </message>
    <message>
        <source>Last 7 days</source>
        <translation>最近7天</translation>
    </message>
    <message>
        <source>Last 30 days</source>
        <translation>最近30天</translation>
    </message>
    <message>
        <source>Everything kept</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Events shown: %1</source>
        <translation>%1 条记录</translation>
    </message>
    <message>
        <source>Every event</source>
        <translation>全部事件</translation>
    </message>
    <message>
        <source>Every alarm, failure and switch instead of the alarm episodes</source>
        <translation>列出每次报警、失败和开关，而不是报警段</translation>
    </message>
    <message>
        <source>Trends…</source>
        <translation>趋势…</translation>
    </message>
    <message>
        <source>Alarm episodes shown: %1</source>
        <translation>%1 个报警段</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Acknowledge the chosen alarm episode under way: it is no longer sent to the group chat again. The alarm still sounds.</source>
        <translation>确认所选的进行中的报警：不再向群聊重复发送。报警声照常。</translation>
    </message>
</context>
<context>
    <name>hvi::IniReader</name>
    <message>
        <source>is a folder, not a file</source>
        <translation>是文件夹，不是文件</translation>
    </message>
    <message>
        <source>cannot be read: %1</source>
        <translation>无法读取：%1</translation>
    </message>
    <message>
        <source>is UTF-16 text; save it as UTF-8</source>
        <translation>是 UTF-16 文本；请另存为 UTF-8</translation>
    </message>
    <message>
        <source>is not a text file (it holds zero bytes; UTF-16 text?); save it as UTF-8</source>
        <translation>不是文本文件（含有零字节；是 UTF-16 文本吗？）；请另存为 UTF-8</translation>
    </message>
    <message>
        <source>is not UTF-8 text; save it as UTF-8</source>
        <translation>不是 UTF-8 文本；请另存为 UTF-8</translation>
    </message>
    <message>
        <source>is not an INI file: line %1 is neither a [group] nor a key=value line</source>
        <translation>不是 INI 文件：第 %1 行既不是 [组] 也不是 键=值 行</translation>
    </message>
    <message>
        <source>opens a double quote that it never closes; write the whole value between two double quotes</source>
        <translation>有左双引号而没有右双引号；请把整个值写在一对双引号之间</translation>
    </message>
    <message>
        <source>holds a backslash just before a double quote, which INI files read as a quote inside the value; leave that backslash out</source>
        <translation>双引号前有反斜杠，INI 文件会把它读作值中的引号；请去掉这个反斜杠</translation>
    </message>
    <message>
        <source>has text after its closing double quote; write the whole value between two double quotes</source>
        <translation>右双引号之后还有文字；请把整个值写在一对双引号之间</translation>
    </message>
    <message>
        <source>ends with a backslash, which INI files read as joining the next line to it; leave that backslash out</source>
        <translation>以反斜杠结尾，INI 文件会把下一行接到它后面；请去掉这个反斜杠</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1；%2</translation>
    </message>
    <message>
        <source>is not %1 from %2 to %3</source>
        <translation>不是 %2 到 %3 之间的%1</translation>
    </message>
    <message>
        <source>a number of seconds</source>
        <translation>秒数</translation>
    </message>
    <message>
        <source>a number of minutes</source>
        <translation>分钟数</translation>
    </message>
    <message>
        <source>a number of days</source>
        <translation>天数</translation>
    </message>
</context>
<context>
    <name>hvi::LabDesk</name>
    <message>
        <source>The messages for the group chat kept by the last run cannot be read: %1</source>
        <translation>无法读取上次运行保存的群消息：%1</translation>
    </message>
    <message>
        <source>[Metrics] MetricsAddress=%1 is not an IP address; metrics stay off</source>
        <translation>[Metrics] MetricsAddress=%1 不是 IP 地址；指标保持关闭</translation>
    </message>
    <message>
        <source>Metrics cannot be served on %1 port %2: %3</source>
        <translation>无法在 %1 端口 %2 上提供指标：%3</translation>
    </message>
    <message>
        <source>Metrics at http://%1:%2/metrics</source>
        <translation>指标位于 http://%1:%2/metrics</translation>
    </message>
    <message>
        <source>[Metrics] MetricsPort=%1 is set, but this build of the monitor has no metrics server; metrics stay off</source>
        <translation>[Metrics] 设置了 MetricsPort=%1，但本版本的监测程序没有指标服务器；指标保持关闭</translation>
    </message>
    <message>
        <source>[Metrics] MetricsPort=%1 is set, but the metrics server cannot be loaded: %2; metrics stay off</source>
        <translation>[Metrics] 设置了 MetricsPort=%1，但无法加载指标服务器：%2；指标保持关闭</translation>
    </message>
    <message>
        <source>%1 is not the monitor&apos;s metrics plug-in</source>
        <translation>%1 不是监测程序的指标插件</translation>
    </message>
    <message>
        <source>%1 is not the monitor&apos;s notification plug-in</source>
        <translation>%1 不是监测程序的通知插件</translation>
    </message>
    <message>
        <source>[Notify] names a target, but the notification plug-in cannot be loaded: %1; nothing is sent</source>
        <translation>[Notify] 设置了发送目标，但无法加载通知插件：%1；不发送任何消息</translation>
    </message>
</context>
<context>
    <name>hvi::MetricsFile</name>
    <message>
        <source>The metrics file %1 cannot be written: %2</source>
        <translation>无法写入指标文件 %1：%2</translation>
    </message>
</context>
<context>
    <name>hvi::MetricsServer</name>
    <message>
        <source>the address could not be bound</source>
        <translation>无法绑定该地址</translation>
    </message>
</context>
<context>
    <name>hvi::MonitorSettings</name>
    <message>
        <source>the alarm plays on the default output</source>
        <translation>报警在默认输出设备上播放</translation>
    </message>
    <message>
        <source>[Desk] StartWatching: &apos;%1&apos; is not pool, sampling or sensors; it is left out</source>
        <translation>[Desk] StartWatching：“%1”不是 pool、sampling 或 sensors；已略过</translation>
    </message>
    <message>
        <source>the file %1; [History], [Metrics] and [Desk] keep their defaults</source>
        <translation>该文件%1；[History]、[Metrics] 和 [Desk] 保持默认值</translation>
    </message>
    <message>
        <source>keeping %1</source>
        <translation>保持 %1</translation>
    </message>
    <message>
        <source>a port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>metrics stay off</source>
        <translation>指标保持关闭</translation>
    </message>
    <message>
        <source>%1 is used</source>
        <translation>使用 %1</translation>
    </message>
    <message>
        <source>no metrics file is written</source>
        <translation>不写指标文件</translation>
    </message>
    <message>
        <source>is not a full path</source>
        <translation>不是完整路径</translation>
    </message>
    <message>
        <source>three sensor intervals are used</source>
        <translation>使用三个温湿度刷新间隔</translation>
    </message>
    <message>
        <source>no switch is ticked</source>
        <translation>不勾选任何开关</translation>
    </message>
</context>
<context>
    <name>hvi::Notify</name>
    <message>
        <source>%1: %2 %3 since %4</source>
        <translation>%1：%2%3，自 %4 起</translation>
    </message>
    <message>
        <source>%1: %2 %3 still under way since %4 (%5)</source>
        <translation>%1：%2%3仍在持续，自 %4 起（%5）</translation>
    </message>
    <message>
        <source>%1: %2 %3 since %4 taken as over: the monitor stopped unexpectedly at %5, after %6, and has started again</source>
        <translation>%1：%2%3（自 %4 起）视为结束：监测程序于 %5 意外停止（已持续 %6），现已重新启动</translation>
    </message>
    <message>
        <source>%1: %2 %3 over at %4, after %5 (since %6)</source>
        <translation>%1：%2%3已于 %4 结束，持续 %5（自 %6 起）</translation>
    </message>
    <message>
        <source>%1: %2 %3 since %4 acknowledged by %5 at %6</source>
        <translation>%1：%2%3（自 %4 起）已由 %5 于 %6 确认</translation>
    </message>
    <message>
        <source>Value %1, limit %2</source>
        <translation>值 %1，限值 %2</translation>
    </message>
    <message>
        <source>Value %1</source>
        <translation>值 %1</translation>
    </message>
</context>
<context>
    <name>hvi::NotifySettings</name>
    <message>
        <source>[Notify] %1Webhook is not an http or https URL; that target is left out</source>
        <translation>[Notify] %1Webhook 不是 http 或 https 网址；不发送到该目标</translation>
    </message>
    <message>
        <source>[Notify] %1Kind=%2 is not dingtalk, wecom, feishu or json; that target is left out</source>
        <translation>[Notify] %1Kind=%2 不是 dingtalk、wecom、feishu 或 json；不发送到该目标</translation>
    </message>
    <message>
        <source>[Notify] %1Secret is used by dingtalk only; that target is sent unsigned</source>
        <translation>[Notify] %1Secret 只用于 dingtalk；该目标的消息不加签名</translation>
    </message>
    <message>
        <source>the file %1; nothing is sent to a group chat</source>
        <translation>该文件%1；不向群聊发送任何消息</translation>
    </message>
    <message>
        <source>the host name is used</source>
        <translation>使用主机名</translation>
    </message>
    <message>
        <source>keeping %1</source>
        <translation>保持 %1</translation>
    </message>
    <message>
        <source>only the system&apos;s certificate authorities are trusted</source>
        <translation>只信任系统的证书颁发机构</translation>
    </message>
    <message>
        <source>cannot be read</source>
        <translation>无法读取</translation>
    </message>
    <message>
        <source>that target is left out</source>
        <translation>不发送到该目标</translation>
    </message>
</context>
<context>
    <name>hvi::OutputFile</name>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>%1 is a folder: give the name of a file in it</source>
        <translation>%1 是文件夹：请给出其中一个文件的名称</translation>
    </message>
    <message>
        <source>%1 is neither a file nor a FIFO nor a character device: not written</source>
        <translation>%1 既不是文件，也不是命名管道或字符设备：未写入</translation>
    </message>
</context>
<context>
    <name>hvi::Report</name>
    <message>
        <source>sensor</source>
        <translation>探头</translation>
    </message>
    <message>
        <source>date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>quantity</source>
        <translation>量</translation>
    </message>
    <message>
        <source>row</source>
        <translation>行类型</translation>
    </message>
    <message>
        <source>readings</source>
        <translation>读数</translation>
    </message>
    <message>
        <source>NULL values</source>
        <translation>空值</translation>
    </message>
    <message>
        <source>min</source>
        <translation>最低</translation>
    </message>
    <message>
        <source>max</source>
        <translation>最高</translation>
    </message>
    <message>
        <source>mean</source>
        <translation>平均</translation>
    </message>
    <message>
        <source>in tolerance %</source>
        <translation>合格 %</translation>
    </message>
    <message>
        <source>start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>end</source>
        <translation>结束</translation>
    </message>
    <message>
        <source>extreme</source>
        <translation>极值</translation>
    </message>
    <message>
        <source>day</source>
        <translation>日</translation>
    </message>
    <message>
        <source>out of tolerance</source>
        <translation>不合格</translation>
    </message>
    <message>
        <source>temperature</source>
        <translation>温度</translation>
    </message>
    <message>
        <source>humidity</source>
        <translation>湿度</translation>
    </message>
    <message>
        <source>unreadable time</source>
        <translation>时间无法读取</translation>
    </message>
</context>
<context>
    <name>hvi::ReportCli</name>
    <message>
        <source>--since &apos;%1&apos;: give a period such as 24h or 7d</source>
        <translation>--since &apos;%1&apos;：请给出时间段，例如 24h 或 7d</translation>
    </message>
    <message>
        <source>--sensor &apos;%1&apos;: give a sensor&apos;s number</source>
        <translation>--sensor &apos;%1&apos;：请给出探头编号</translation>
    </message>
    <message>
        <source>--format &apos;%1&apos;: give csv or pdf</source>
        <translation>--format &apos;%1&apos;：请给出 csv 或 pdf</translation>
    </message>
    <message>
        <source>--format pdf wants --output FILE</source>
        <translation>--format pdf 需要 --output FILE</translation>
    </message>
    <message>
        <source>The readings cannot be read: %1</source>
        <translation>无法读取读数：%1</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>--sensor %1: the readings table has no sensor of that number</source>
        <translation>--sensor %1：读数表中没有这个编号的探头</translation>
    </message>
    <message>
        <source>--since %1 reaches back more than ten years: the record starts at the first reading, %2.</source>
        <translation>--since %1 超过十年：记录从第一个读数开始，%2。</translation>
    </message>
    <message>
        <source>--since %1 reaches back more than ten years: the record starts ten years back, %2.</source>
        <translation>--since %1 超过十年：记录从十年前开始，%2。</translation>
    </message>
    <message>
        <source>The standard output cannot be written: %1</source>
        <translation>无法写入标准输出：%1</translation>
    </message>
</context>
<context>
    <name>hvi::Sleep</name>
    <message>
        <source>no system bus</source>
        <translation>没有系统总线</translation>
    </message>
    <message>
        <source>logind refused the lock: %1</source>
        <translation>logind 拒绝了睡眠抑制锁：%1</translation>
    </message>
    <message>
        <source>logind gave no lock</source>
        <translation>logind 没有给出睡眠抑制锁</translation>
    </message>
    <message>
        <source>logind&apos;s sleep:idle inhibitor lock</source>
        <translation>系统登录管理器的空闲睡眠抑制锁</translation>
    </message>
    <message>
        <source>SetThreadExecutionState refused (error %1)</source>
        <translation>SetThreadExecutionState 被拒绝（错误 %1）</translation>
    </message>
    <message>
        <source>the thread&apos;s execution state</source>
        <translation>线程的执行状态</translation>
    </message>
</context>
<context>
    <name>hvi::StartNotice</name>
    <message>
        <source>The connection settings are in %1: check Driver and Database there.</source>
        <translation>连接设置在 %1 中：请检查其中的 Driver 和 Database。</translation>
    </message>
    <message>
        <source>There is no connection settings file at %1.</source>
        <translation>%1 处没有连接设置文件。</translation>
    </message>
    <message>
        <source>The monitor cannot read the laboratory&apos;s database: %1

%2 Then test the desk with: hvi-lab-monitor --check</source>
        <translation>监测程序无法读取实验室的数据库：%1

%2 然后用以下命令检查本机：hvi-lab-monitor --check</translation>
    </message>
</context>
<context>
    <name>hvi::TrendPlot</name>
    <message>
        <source>(out of tolerance: %1)</source>
        <translation>（超出公差：%1）</translation>
    </message>
    <message>
        <source>No readings</source>
        <translation>无读数</translation>
    </message>
</context>
<context>
    <name>hvi::TrendWindow</name>
    <message>
        <source>Trends</source>
        <translation>趋势图</translation>
    </message>
    <message>
        <source>A read is under way; write the report once it has ended.</source>
        <translation>正在读取数据；读取结束后再生成报告。</translation>
    </message>
    <message>
        <source>Sensor %1 (watched)</source>
        <translation>传感器 %1（监测中）</translation>
    </message>
    <message>
        <source>Last 24 hours</source>
        <translation>最近24小时</translation>
    </message>
    <message>
        <source>Last 7 days</source>
        <translation>最近7天</translation>
    </message>
    <message>
        <source>Last 30 days</source>
        <translation>最近30天</translation>
    </message>
    <message>
        <source>Chosen range</source>
        <translation>自定时间段</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Temperature</source>
        <translation>温度</translation>
    </message>
    <message>
        <source>Humidity</source>
        <translation>湿度</translation>
    </message>
    <message>
        <source>Sensor %1</source>
        <translation>传感器 %1</translation>
    </message>
    <message>
        <source>Reading…</source>
        <translation>正在读取…</translation>
    </message>
    <message>
        <source>The sensors cannot be read: %1</source>
        <translation>无法读取传感器列表：%1</translation>
    </message>
    <message>
        <source>The range ends before it starts.</source>
        <translation>时间段的结束早于开始。</translation>
    </message>
    <message>
        <source>Sensor %1 — readings: %2 — read in %3 ms</source>
        <translation>传感器 %1 — 读数：%2 — 读取用时 %3 毫秒</translation>
    </message>
    <message>
        <source>Not read</source>
        <translation>未读取</translation>
    </message>
    <message>
        <source>The readings cannot be read: %1</source>
        <translation>无法读取读数：%1</translation>
    </message>
    <message>
        <source>Report…</source>
        <translation>报告…</translation>
    </message>
    <message>
        <source>Save the conditioning record</source>
        <translation>保存温湿度记录</translation>
    </message>
    <message>
        <source>CSV for spreadsheets (*.csv);;PDF with the plots (*.pdf)</source>
        <translation>电子表格用 CSV (*.csv);;带曲线图的 PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Report written: %1</source>
        <translation>报告已写入：%1</translation>
    </message>
    <message>
        <source>The report cannot be written: %1</source>
        <translation>无法写入报告：%1</translation>
    </message>
    <message>
        <source>Pool: processes and sessions</source>
        <translation>连结池：进程数和会话数</translation>
    </message>
    <message>
        <source>Pending checks</source>
        <translation>抽检个数</translation>
    </message>
    <message>
        <source>processes</source>
        <translation>进程数</translation>
    </message>
    <message>
        <source>sessions</source>
        <translation>会话数</translation>
    </message>
    <message>
        <source>pending checks</source>
        <translation>抽检个数</translation>
    </message>
    <message>
        <source>Pool</source>
        <translation>连结池</translation>
    </message>
    <message>
        <source>Sampling</source>
        <translation>抽检</translation>
    </message>
    <message>
        <source>Samples kept in the history: %1</source>
        <translation>历史中保存的样本：%1</translation>
    </message>
    <message>
        <source>Choose a sensor for its conditioning record.</source>
        <translation>请选择一个探头以生成其温湿度记录。</translation>
    </message>
</context>
</TS>
